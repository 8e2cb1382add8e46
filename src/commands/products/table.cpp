#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> product_commands() { return {}; }

}  // namespace tovalin::commands
