/*
 * Lists the supplier commands for the registry, pairing each name with its handler and, for the
 * two writes, its payload type.
 */
#include "commands/registry.hpp"
#include "commands/suppliers/suppliers.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> supplier_commands() {
    return {
        no_argument_command("suppliers_list", Runs::task, &suppliers_list),
        payload_command<SupplierCreate>("supplier_create", Runs::task, &supplier_create),
        payload_command<SupplierUpdate>("supplier_update", Runs::task, &supplier_update),
    };
}

}  // namespace tovalin::commands
