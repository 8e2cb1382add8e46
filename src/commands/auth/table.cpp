#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> auth_commands() { return {}; }

}  // namespace tovalin::commands
