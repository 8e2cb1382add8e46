#include "commands/backup/backup.hpp"

namespace tovalin::commands {

Result<std::filesystem::path> backups_dir(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return data.error();
    std::filesystem::path folder = *data / "backups";
    if (auto r = create_private_folder(folder); !r) return r.error();
    return folder;
}

bool is_partial_backup(std::string_view file_name) {
    return file_name.starts_with(kPartialMark);
}

bool is_restore_staging(std::string_view file_name, std::string_view database_name) {
    return file_name.size() == database_name.size() + kStagingMark.size() + 6 && file_name.starts_with(database_name) &&
           file_name.substr(database_name.size()).starts_with(kStagingMark);
}

Result<TemporaryDatabase> TemporaryDatabase::create(const std::string& prefix) {
    auto file = files::LockedFile::create([&prefix] { return files::random_name(prefix); }, 0600);
    if (!file) return file.error();
    return TemporaryDatabase(std::move(*file));
}

// The names go before the lock, so that no sweep finds them unlocked while they are in use.
TemporaryDatabase::~TemporaryDatabase() {
    if (file_) files::remove_database_files(path());
}

}  // namespace tovalin::commands
