#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> dashboard_commands() { return {}; }

}  // namespace tovalin::commands
