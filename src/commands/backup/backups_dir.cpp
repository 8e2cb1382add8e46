#include "commands/backup/backup.hpp"

namespace tovalin::commands {

Result<std::filesystem::path> backups_dir(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return data.error();
    std::filesystem::path folder = *data / "backups";
    if (auto r = create_private_folder(folder); !r) return r.error();
    return folder;
}

namespace {
constexpr std::string_view kPartialMark = ".partial-";
}  // namespace

std::string partial_backup_name(const std::string& name) { return "." + name + std::string(kPartialMark) + "XXXXXX"; }

bool is_partial_backup(std::string_view file_name) {
    return file_name.starts_with('.') && file_name.find(kPartialMark) != std::string_view::npos;
}

}  // namespace tovalin::commands
