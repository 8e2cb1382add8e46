/*
 * Ties the beneficiary command names to their handlers; the payload type given for create and
 * update must match the one its handler takes.
 */
#include "commands/beneficiaries/beneficiaries.hpp"
#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> beneficiary_commands() {
    return {
        no_argument_command("beneficiaries_list", Runs::task, &beneficiaries_list),
        payload_command<BeneficiaryCreate>("beneficiary_create", Runs::task, &beneficiary_create),
        payload_command<BeneficiaryUpdate>("beneficiary_update", Runs::task, &beneficiary_update),
    };
}

}  // namespace tovalin::commands
