/*
 * Ties the location command names to their handlers, naming the payload record for creation and
 * for update but none for the list.
 */
#include "commands/locations/locations.hpp"
#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> location_commands() {
    return {
        no_argument_command("locations_list", Runs::task, &locations_list),
        payload_command<LocationCreate>("location_create", Runs::task, &location_create),
        payload_command<LocationUpdate>("location_update", Runs::task, &location_update),
    };
}

}  // namespace tovalin::commands
