#include "support/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/error_texts.hpp"

namespace tovalin::staging {
namespace {

namespace fs = std::filesystem;

// The journals the database engine keeps beside a database file.
constexpr std::string_view kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// The names in the open folder `dir`, but "." and "..".
std::vector<std::string> names_in(int dir) {
    std::vector<std::string> names;
    const int listing_fd = ::dup(dir);
    if (listing_fd < 0) return names;
    std::unique_ptr<DIR, CloseFolder> listing(::fdopendir(listing_fd));
    if (!listing) {
        ::close(listing_fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

// The journal's file, when `name` is a journal's name.
std::optional<std::string> journal_base(std::string_view name) {
    for (std::string_view suffix : kJournalSuffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix))
            return std::string(name.substr(0, name.size() - suffix.size()));
    return std::nullopt;
}

// Removes `name` of the open folder `dir`, with its journals, when its writer lock can be taken and
// the name still names the file that was locked; a file that a live process holds stays.
void remove_if_unlocked(int dir, const std::string& name) {
    files::Descriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0 || ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return;
    // The journals first, so that none outlives its file.
    for (std::string_view suffix : kJournalSuffixes) ::unlinkat(dir, (name + std::string(suffix)).c_str(), 0);
    ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace

Result<fs::path> room(const fs::path& data_folder) {
    fs::path folder = data_folder / kRoomName;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(error_texts::os_errno(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return fail(error_texts::os_errno(errno));
    if (!S_ISDIR(info.st_mode)) return fail(error_texts::os_errno(ENOTDIR));
    return folder;
}

Result<files::LockedFile> create_file(const fs::path& data_folder, mode_t mode) {
    auto folder = room(data_folder);
    if (!folder) return folder.error();
    return files::LockedFile::create([&folder] { return (*folder / files::random_name("")).string(); }, mode);
}

void sweep(const fs::path& data_folder) {
    const fs::path folder = data_folder / kRoomName;
    // Opened once, without following a link: what is removed lies in the room, whatever changes.
    files::Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return;
    const std::vector<std::string> names = names_in(dir.get());
    const std::set<std::string> present(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
        if (!S_ISREG(info.st_mode)) {
            ::unlinkat(dir.get(), name.c_str(), 0);
            continue;
        }
        // A journal goes with its file, and stays while its file is held.
        if (auto base = journal_base(name); base && present.contains(*base)) continue;
        remove_if_unlocked(dir.get(), name);
    }
}

}  // namespace tovalin::staging
