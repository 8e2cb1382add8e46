#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> beneficiary_commands() { return {}; }

}  // namespace tovalin::commands
