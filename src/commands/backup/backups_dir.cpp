#include "commands/backup/backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/error_texts.hpp"

namespace tovalin::commands {

Result<std::filesystem::path> backups_dir(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return data.error();
    std::filesystem::path folder = *data / "backups";
    if (auto r = create_private_folder(folder); !r) return r.error();
    return folder;
}

namespace {
// Short whatever the backup's name, so that a name near the file system's limit can still be written.
constexpr std::string_view kPartialMark = ".partial-";
}  // namespace

std::string partial_backup_name() { return std::string(kPartialMark) + "XXXXXX"; }

bool is_partial_backup(std::string_view file_name) {
    return file_name.starts_with(kPartialMark);
}

Result<TemporaryDatabase> TemporaryDatabase::create(std::string name_template) {
    const int fd = ::mkostemp(name_template.data(), O_CLOEXEC);
    if (fd < 0) return fail(error_texts::os_errno(errno));
    ::close(fd);
    return TemporaryDatabase(std::filesystem::path(name_template));
}

TemporaryDatabase::~TemporaryDatabase() {
    if (path_.empty()) return;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path_.string() + suffix).c_str());
}

}  // namespace tovalin::commands
