#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> backup_commands() { return {}; }

}  // namespace tovalin::commands
