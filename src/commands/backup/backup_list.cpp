#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "commands/backup/backup.hpp"
#include "support/error_texts.hpp"
#include "support/text.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnreadableNameText = "backup.sqlite";
constexpr const char* kModifiedPattern = "%Y-%m-%d %H:%M";
constexpr std::string_view kNoTimeText = "-";

struct BackupEntry {
    std::string name;
    std::string path;
    std::string modified;
    std::uint64_t size;
};

// From the whole seconds: as nanoseconds, a time after 2262 would overflow.
std::string modified_text(const struct stat& info) {
    std::string text = local_time_text(info.st_mtim.tv_sec, kModifiedPattern);
    return text.empty() ? std::string(kNoTimeText) : text;
}

}  // namespace

// Every regular file of the backups folder (a backup being written has no name there yet), newest
// first by the minute of its last write; files of the same minute keep the folder's listing order.
// No file is opened.
CommandResult backup_list(const Env& env) {
    auto folder = backups_dir(env.app);
    if (!folder) return folder.error();
    std::vector<BackupEntry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return fail(error_texts::os_errno(errno));
        if (!S_ISREG(info.st_mode)) continue;  // folders and links are not backups
        const std::string name = path.filename().string();
        entries.push_back({text::is_valid_utf8(name) ? name : std::string(kUnreadableNameText),
                           text::lossy_utf8(path.string()), modified_text(info),
                           static_cast<std::uint64_t>(info.st_size)});
    }
    if (ec) return fail(error_texts::os(ec));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupEntry& a, const BackupEntry& b) { return a.modified > b.modified; });
    json::Reply list = json::Reply::array();
    for (const BackupEntry& entry : entries)
        list.push_back(json::Reply{
            {"name", entry.name}, {"path", entry.path}, {"modified", entry.modified}, {"size", entry.size}});
    return list;
}

}  // namespace tovalin::commands
