#include "support/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "support/error_texts.hpp"

namespace tovalin::files {
namespace {

namespace fs = std::filesystem;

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

// The hidden name of an output file in the making, where it needs one: a kill may leave it.
constexpr std::string_view kHiddenPrefix = ".tovalin-";
constexpr std::string_view kHiddenSuffix = ".tmp";

}  // namespace

Result<std::string> read_all(const fs::path& file) {
    // Looked at before it is opened, so that opening has no effect on a device.
    if (auto r = require_regular_or_absent(file); !r) return r.error();
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fail(error_texts::os_errno(errno));
    return read_open_file(fd.get());
}

Result<std::optional<ReadableFile>> open_regular_in(const fs::path& folder, std::string_view stored) {
    using Nothing = std::optional<ReadableFile>;
    // A NUL byte would end the path early, at a name the text does not give.
    if (stored.empty() || stored.find('\0') != std::string_view::npos) return Nothing();
    const fs::path path(stored);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return Nothing();
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return Nothing();
    struct stat dir_info {};
    struct stat parent_info {};
    if (::fstat(dir.get(), &dir_info) != 0 || ::stat(folder_of(path).c_str(), &parent_info) != 0 ||
        !same_file(dir_info, parent_info))
        return Nothing();
    // From here the path text is left aside: the name is opened in the folder already open, without
    // following a link, so whatever changes on disk meanwhile, what is read lies in that folder.
    // A device or pipe is refused before it is opened, and again once open.
    struct stat info {};
    if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode))
        return Nothing();
    if (!S_ISREG(info.st_mode)) return fail(error_texts::os_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    const int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(error_texts::os_errno(errno));
    ReadableFile file(fd);
    if (::fstat(fd, &info) != 0) return fail(error_texts::os_errno(errno));
    if (!S_ISREG(info.st_mode)) return fail(error_texts::os_errno(EINVAL));
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return Nothing(std::move(file));
}

std::optional<ReadableFile> open_file_in(const fs::path& folder, std::string_view stored) {
    auto file = open_regular_in(folder, stored);
    if (!file) return std::nullopt;
    return std::move(*file);
}

Result<std::optional<std::string>> read_regular_in(const fs::path& folder, std::string_view stored) {
    auto file = open_regular_in(folder, stored);
    if (!file) return file.error();
    if (!*file) return std::optional<std::string>();
    auto content = read_open_file((*file)->fd());
    if (!content) return content.error();
    return std::optional<std::string>(std::move(*content));
}

Result<std::size_t> ReadableFile::read(char* into, std::size_t room) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), into, room);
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

Result<void> replace_with(const fs::path& file, std::string_view bytes, const fs::path& fallback_folder) {
    auto output = OutputFile::create(file, 0600, fallback_folder);
    if (!output) return output.error();
    if (auto r = output->write(bytes); !r) return r;
    return output->commit();
}

Result<void> sync_to_disk(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(error_texts::os_errno(errno));
    if (::fsync(fd.get()) != 0) return fail(error_texts::os_errno(errno));
    return sync_folder(file.parent_path());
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

int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

Result<OutputFile> OutputFile::create(const fs::path& target, mode_t mode, const fs::path& fallback_folder) {
    // The system would cut the name at a NUL byte, and the file would replace another one.
    if (target.native().find('\0') != std::string::npos) return fail(error_texts::os_errno(EINVAL));
    const int fd = ::open(folder_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) return OutputFile(target, fd, std::nullopt);
    // What the system answers where the file system cannot make a file without a name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(error_texts::os_errno(errno));
    return create_named(target, mode, fallback_folder);
}

Result<OutputFile> OutputFile::create_named(const fs::path& target, mode_t mode, const fs::path& fallback_folder) {
    if (target.native().find('\0') != std::string::npos) return fail(error_texts::os_errno(EINVAL));
    // A short name of its own, not the target's with more added: a target name may take all the
    // 255 bytes that a folder entry allows.
    const fs::path folder = fallback_folder.empty() ? folder_of(target) : fallback_folder;
    auto file = LockedFile::create([&folder] { return (folder / random_name(kHiddenPrefix, kHiddenSuffix)).string(); },
                                   mode);
    if (!file) return file.error();
    const int fd = file->fd();
    return OutputFile(target, fd, std::move(*file));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      fd_(std::exchange(other.fd_, -1)),
      named_(std::move(other.named_)),
      placed_(std::exchange(other.placed_, true)) {}

OutputFile::~OutputFile() {
    if (named_) {
        // The name goes before the lock does (when the file closes), so no cleaner sees it unlocked.
        if (!placed_) ::unlink(named_->path().c_str());
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
}

Result<void> OutputFile::write(std::string_view bytes) { return write_all(fd_, bytes); }

Result<void> OutputFile::take_mode_of_target() {
    struct stat info {};
    if (::stat(target_.c_str(), &info) != 0) return errno == ENOENT ? Result<void>() : fail(error_texts::os_errno(errno));
    if (S_ISREG(info.st_mode) && ::fchmod(fd_, info.st_mode & 07777) != 0) return fail(error_texts::os_errno(errno));
    return {};
}

// Gives the unnamed file the name `name`, which must be free; 0, or the system's error number.
int OutputFile::link_as(const fs::path& name) const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    // Without /proc, the descriptor itself, which some systems allow only to a privileged process.
    if (error == ENOENT && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return error;
}

Result<void> OutputFile::commit() {
    if (::fsync(fd_) != 0) return fail(error_texts::os_errno(errno));
    if (named_) {
        if (::rename(named_->path().c_str(), target_.c_str()) != 0) return fail(error_texts::os_errno(errno));
    } else if (const int error = link_as(target_); error != 0) {
        if (error != EEXIST) return fail(error_texts::os_errno(error));
        // A file stands at the target: the new one gets a hidden name beside it for the instant
        // of the rename that replaces it, the only step at which a kill would leave a name.
        const fs::path folder = folder_of(target_);
        fs::path hidden;
        for (int attempt = 0;; ++attempt) {
            hidden = folder / random_name(kHiddenPrefix, kHiddenSuffix);
            const int failed = link_as(hidden);
            if (failed == 0) break;
            if (failed != EEXIST || attempt == 100) return fail(error_texts::os_errno(failed));
        }
        if (::rename(hidden.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            ::unlink(hidden.c_str());
            return fail(error_texts::os_errno(error));
        }
    }
    placed_ = true;
    return sync_folder(folder_of(target_));
}

Result<bool> OutputFile::commit_new() {
    if (::fsync(fd_) != 0) return fail(error_texts::os_errno(errno));
    const int error = named_ ? rename_no_replace(named_->path(), target_) : link_as(target_);
    if (error == EEXIST) return false;
    if (error != 0) return fail(error_texts::os_errno(error));
    placed_ = true;
    if (auto r = sync_folder(folder_of(target_)); !r) return r.error();
    return true;
}

}  // namespace tovalin::files
