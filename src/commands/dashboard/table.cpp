/*
 * Gives the registry the dashboard's two commands, neither of which takes a payload.
 */
#include "commands/dashboard/commands.hpp"
#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> dashboard_commands() {
    return {
        no_argument_command("dashboard_stats", Runs::task, &dashboard_stats),
        no_argument_command("dashboard_alerts", Runs::task, &dashboard_alerts),
    };
}

}  // namespace tovalin::commands
