/*
 * Joins the command areas' entries into the one table, in the order listed here.
 */
#include "commands/registry.hpp"
#include "lib/dispatcher.hpp"

namespace tovalin {

std::vector<CommandEntry> command_table() {
    std::vector<CommandEntry> table;
    // Dispatcher indexes this table with emplace, so if two areas gave the same name, the entry of
    // the area listed first would answer.
    for (auto area : {commands::auth_commands, commands::navigation_commands, commands::product_commands,
                      commands::category_commands, commands::movement_commands, commands::dashboard_commands,
                      commands::report_commands, commands::supplier_commands, commands::beneficiary_commands,
                      commands::location_commands, commands::backup_commands, commands::settings_commands}) {
        for (auto& entry : area()) table.push_back(std::move(entry));
    }
    return table;
}

}  // namespace tovalin
