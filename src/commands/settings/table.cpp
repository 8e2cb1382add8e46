#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> settings_commands() { return {}; }

}  // namespace tovalin::commands
