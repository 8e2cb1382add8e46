#pragma once
// Each command area lists its own table entries; the dispatcher's table is their concatenation.

#include <vector>

#include "lib/command.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> auth_commands();
std::vector<CommandEntry> navigation_commands();
std::vector<CommandEntry> product_commands();
std::vector<CommandEntry> category_commands();
std::vector<CommandEntry> movement_commands();
std::vector<CommandEntry> dashboard_commands();
std::vector<CommandEntry> report_commands();
std::vector<CommandEntry> supplier_commands();
std::vector<CommandEntry> beneficiary_commands();
std::vector<CommandEntry> location_commands();
std::vector<CommandEntry> backup_commands();
std::vector<CommandEntry> settings_commands();

}  // namespace tovalin::commands
