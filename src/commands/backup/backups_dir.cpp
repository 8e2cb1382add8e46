#include "commands/backup/backup.hpp"

#include "support/staging.hpp"

namespace tovalin::commands {

Result<std::filesystem::path> backups_dir(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return data.error();
    std::filesystem::path folder = *data / kBackupsFolder;
    if (auto r = create_private_folder(folder); !r) return r.error();
    return folder;
}

Result<TemporaryDatabase> TemporaryDatabase::create(const std::filesystem::path& data_folder) {
    auto file = staging::create_file(data_folder, 0600);
    if (!file) return file.error();
    return TemporaryDatabase(std::move(*file));
}

// The names go before the lock, so that no sweep finds them unlocked while they are in use.
TemporaryDatabase::~TemporaryDatabase() {
    if (file_) files::remove_database_files(path());
}

}  // namespace tovalin::commands
