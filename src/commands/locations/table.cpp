#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> location_commands() { return {}; }

}  // namespace tovalin::commands
