/*
 * Ties the three backup command names to their handlers; create and restore name a payload type,
 * while the list takes none.
 */
#include "commands/backup/backup.hpp"
#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> backup_commands() {
    return {
        payload_command<BackupCreatePayload>("backup_create", Runs::task, &backup_create),
        no_argument_command("backup_list", Runs::task, &backup_list),
        payload_command<BackupRestorePayload>("backup_restore", Runs::task, &backup_restore),
    };
}

}  // namespace tovalin::commands
