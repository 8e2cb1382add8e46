#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> movement_commands() { return {}; }

}  // namespace tovalin::commands
