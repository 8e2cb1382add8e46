#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> supplier_commands() { return {}; }

}  // namespace tovalin::commands
