#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> report_commands() { return {}; }

}  // namespace tovalin::commands
