#include "support/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "support/error_texts.hpp"

namespace tovalin::files {
namespace {

namespace fs = std::filesystem;

// An open file descriptor, closed when it leaves scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close is reported.
    Result<void> close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(error_texts::os_errno(errno));
        return {};
    }

private:
    int fd_;
};

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error_texts::os_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The database file and the journals the engine keeps beside it, named by these suffixes.
constexpr const char* kDatabaseSuffixes[] = {"", "-journal", "-wal", "-shm"};
constexpr std::span<const char* const> kJournalSuffixes = std::span(kDatabaseSuffixes).subspan<1>();

// Links followed when resolving a path, as the system's own limit.
constexpr int kMaxLinks = 40;

// What a path names on disk: the device and inode of the file or folder (links followed).
struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Identity{info.st_dev, info.st_ino};
}

fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

Result<void> sync_folder(const fs::path& folder) {
    Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fail(error_texts::os_errno(errno));
    if (::fsync(dir.get()) != 0) return fail(error_texts::os_errno(errno));
    return {};
}

// The whole content of an open file, which must be a regular one.
Result<std::string> read_open_file(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(error_texts::os_errno(errno));
    if (!S_ISREG(info.st_mode)) return fail(error_texts::os_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error_texts::os_errno(errno));
        }
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` still names the regular file open as `fd`, itself and not a link to it: a sweep
// or a writer that got a lock checks that the name was not removed or replaced meanwhile.
bool names_open_file(int fd, const fs::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
           same_file(held, named);
}

// A name StagedFile gives a target whose name begins with `prefix`: the target's name, ".", and
// the six letters or digits of random_name.
bool is_staging_name(std::string_view name, std::string_view prefix) {
    constexpr std::size_t kRandom = 6;
    if (!name.starts_with(prefix) || name.size() < prefix.size() + kRandom + 1 ||
        name[name.size() - kRandom - 1] != '.')
        return false;
    return std::all_of(name.end() - kRandom, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

Result<std::string> read_all(const fs::path& file) {
    // Looked at before it is opened, so that opening has no effect on a device.
    if (auto r = require_regular_or_absent(file); !r) return r.error();
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fail(error_texts::os_errno(errno));
    return read_open_file(fd.get());
}

std::optional<ReadableFile> open_file_in(const fs::path& folder, std::string_view stored) {
    // A NUL byte would end the path early, at a name the text does not give.
    if (stored.empty() || stored.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path path(stored);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::nullopt;
    struct stat dir_info {};
    struct stat parent_info {};
    if (::fstat(dir.get(), &dir_info) != 0 || ::stat(folder_of(path).c_str(), &parent_info) != 0 ||
        !same_file(dir_info, parent_info))
        return std::nullopt;
    // From here the path text is left aside: the name is opened in the folder already open, without
    // following a link, so whatever changes on disk meanwhile, what is read lies in that folder.
    // A device or pipe is refused before it is opened, and again once open.
    struct stat info {};
    if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ReadableFile file(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> ReadableFile::read(char* into, std::size_t room) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, room);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(error_texts::os_errno(errno));
    }
}

Result<void> require_regular_or_absent(const fs::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return fail(error_texts::os_errno(errno));
    }
    if (S_ISREG(info.st_mode)) return {};
    return fail(error_texts::os_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
}

Result<bool> lands_on_database(const fs::path& target, const fs::path& database) {
    std::vector<std::string> names;
    std::vector<Identity> files;
    for (const char* suffix : kDatabaseSuffixes) {
        const fs::path file = database.string() + suffix;
        names.push_back(file.filename().string());
        if (auto id = identity_of(file)) files.push_back(*id);
    }
    const auto database_folder = identity_of(folder_of(database));
    // The folder entry itself, then each link it leads through: a write may follow them.
    fs::path current = target;
    for (int hops = 0;; ++hops) {
        if (auto id = identity_of(current); id && std::find(files.begin(), files.end(), *id) != files.end())
            return true;
        const auto folder = identity_of(folder_of(current));
        if (folder && database_folder && *folder == *database_folder &&
            std::find(names.begin(), names.end(), current.filename().string()) != names.end())
            return true;
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
        if (hops == kMaxLinks) return fail(error_texts::os_errno(ELOOP));
        std::error_code ec;
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) return fail(error_texts::os(ec));
        // A relative link is read from the folder that holds it.
        current = next.is_absolute() ? next : folder_of(current) / next;
    }
}

Result<void> keep_database_private(const fs::path& database) {
    // Made here, since the engine would make it 0644 less the umask; it gives its journals the
    // mode of the database file.
    Descriptor created(::open(database.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!created.valid() && errno != EEXIST) return fail(error_texts::os_errno(errno));
    for (const char* suffix : kDatabaseSuffixes) {
        const fs::path file = database.string() + suffix;
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) {
            // A journal's name may be too long to exist where the database's is not.
            if (errno == ENOENT || errno == ENAMETOOLONG) continue;
            return fail(error_texts::os_errno(errno));
        }
        if (!S_ISREG(info.st_mode) || (info.st_mode & 0177) == 0) continue;
        // On a read-only file system nothing can be written, nor can the mode change.
        if (::chmod(file.c_str(), info.st_mode & 0600) != 0 && errno != EROFS)
            return fail(error_texts::os_errno(errno));
    }
    return {};
}

Result<StagedFile> StagedFile::write(const fs::path& target, std::string_view bytes) {
    const std::string prefix = target.string() + ".";
    auto file = LockedFile::create([&prefix] { return random_name(prefix); }, 0600);
    if (!file) return file.error();
    StagedFile staged(target, std::move(*file));
    if (auto r = write_all(staged.file_.fd(), bytes); !r) return r.error();
    if (::fsync(staged.file_.fd()) != 0) return fail(error_texts::os_errno(errno));
    return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), file_(std::move(other.file_)), placed_(other.placed_) {
    other.placed_ = true;
}

StagedFile::~StagedFile() {
    // The name goes before the lock does (when file_ closes), so no cleaner sees it unlocked.
    if (!placed_) ::unlink(file_.path().c_str());
}

Result<void> StagedFile::put_in_place() {
    if (::rename(file_.path().c_str(), target_.c_str()) != 0) return fail(error_texts::os_errno(errno));
    placed_ = true;
    return sync_folder(target_.parent_path());
}

void remove_stale_staged_files(const fs::path& folder, std::string_view prefix) {
    remove_leftovers(folder, [prefix](std::string_view name) { return is_staging_name(name, prefix); });
}

Result<void> replace_with(const fs::path& file, std::string_view bytes) {
    auto staged = StagedFile::write(file, bytes);
    if (!staged) return staged.error();
    return staged->put_in_place();
}

Result<void> sync_to_disk(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(error_texts::os_errno(errno));
    if (::fsync(fd.get()) != 0) return fail(error_texts::os_errno(errno));
    return sync_folder(file.parent_path());
}

LockedFile::~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<LockedFile> LockedFile::create(const std::function<std::string()>& next_name, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        std::string name = next_name();
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST || attempt == 100) return fail(error_texts::os_errno(errno));
            continue;
        }
        LockedFile file(std::move(name), fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A sweep that took the lock first has removed the name by now.
            if (names_open_file(fd, file.path())) return file;
        } else if (errno != EWOULDBLOCK || attempt == 100) {
            return fail(error_texts::os_errno(errno));
        }
        if (attempt == 100) return fail(error_texts::os_errno(EEXIST));
    }
}

std::string random_name(std::string_view prefix, std::string_view suffix) {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
    name += suffix;
    return name;
}

void remove_database_files(const fs::path& database) {
    for (const char* suffix : kJournalSuffixes) ::unlink((database.string() + suffix).c_str());
    ::unlink(database.c_str());
}

namespace {

// Removes the file at `path` and its journals when its writer lock can be taken and the name still
// names the file that was locked.
void remove_if_unlocked(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !names_open_file(fd.get(), path)) return;
    remove_database_files(path);
}

}  // namespace

void remove_leftovers(const fs::path& folder, const std::function<bool(std::string_view)>& is_leftover) {
    std::error_code ec;
    std::vector<fs::path> orphans;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (is_leftover(name)) {
            remove_if_unlocked(path);
            continue;
        }
        for (std::string_view suffix : kJournalSuffixes)
            if (name.ends_with(suffix) && is_leftover(std::string_view(name).substr(0, name.size() - suffix.size())))
                orphans.push_back(path);
    }
    // A journal outlives its file only when its writer was killed between the two removals.
    for (const fs::path& journal : orphans) {
        const std::string name = journal.string();
        const std::string base = name.substr(0, name.rfind('-'));
        struct stat info {};
        if (::lstat(base.c_str(), &info) != 0 && errno == ENOENT) ::unlink(name.c_str());
    }
}

}  // namespace tovalin::files
