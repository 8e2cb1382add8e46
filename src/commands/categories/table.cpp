/*
 * Ties the category command names to their handlers: the list takes no argument, while creation
 * and update each name their payload record.
 */
#include "commands/categories/categories.hpp"
#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> category_commands() {
    return {
        no_argument_command("categories_list", Runs::task, &categories_list),
        payload_command<CategoryCreate>("category_create", Runs::task, &category_create),
        payload_command<CategoryUpdate>("category_update", Runs::task, &category_update),
    };
}

}  // namespace tovalin::commands
