#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> category_commands() { return {}; }

}  // namespace tovalin::commands
