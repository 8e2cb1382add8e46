#pragma once
// The dashboard's two read-only commands, for the area's command table.

#include "lib/command.hpp"

namespace tovalin::commands {

CommandResult dashboard_stats(const Env& env);
CommandResult dashboard_alerts(const Env& env);

}  // namespace tovalin::commands
