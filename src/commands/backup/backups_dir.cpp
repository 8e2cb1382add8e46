/*
 * Resolves the backups folder under the application's data folder, creating it when needed before
 * its path is returned.
 */
#include "commands/backup/backup.hpp"

namespace tovalin::commands {

Result<std::filesystem::path> backups_dir(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return data.error();
    std::filesystem::path folder = *data / "backups";
    if (auto r = create_private_folder(folder); !r) return r.error();
    return folder;
}

}  // namespace tovalin::commands
