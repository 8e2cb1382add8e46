/*
 * Hands the registry its report commands: report_export alone, run as a task.
 */
#include "commands/registry.hpp"
#include "commands/reports/report_export.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> report_commands() {
    return {payload_command<ReportExportPayload>("report_export", Runs::task, &report_export)};
}

}  // namespace tovalin::commands
