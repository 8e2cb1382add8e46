#include "support/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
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

// What the system answers where a file system has no such thing as a rename that refuses to
// replace, or as a hard link (FAT and exFAT answer EPERM for a link).
bool no_rename_no_replace(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
bool no_hard_link(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

// Whether a refused mode change of the open file `fd` says that its file system holds no modes
// rather than that the change is not ours to make: FUSE's FAT implements no chmod (ENOSYS), the
// kernel's FAT refuses most modes to the file's own owner (EPERM), a read-only one refuses all.
bool mode_not_held(int fd, int error) {
    if (error == ENOSYS || error == EOPNOTSUPP || error == EROFS) return true;
    struct stat info {};
    return error == EPERM && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
}

// Opens the folder that will hold `target` and a file beside it.
Result<Folder> folder_of_target(const fs::path& target) { return Folder::open(folder_of(target)); }

}  // namespace

Result<Folder> Folder::open(const fs::path& path, bool follow_link) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.empty() ? "." : path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        Error failure = fail(error_texts::os_errno(error));
        errno = error;
        return failure;
    }
    return Folder(path, fd);
}

Result<Folder> Folder::duplicate() const {
    const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(error_texts::os_errno(errno));
    return Folder(path_, fd);
}

fs::path Folder::held_path(std::string_view name) const {
    return fs::path("/proc/self/fd") / std::to_string(fd_.get()) / name;
}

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
    auto folder = folder_of_target(database);
    if (!folder) return folder.error();
    for (const char* suffix : kDatabaseSuffixes) {
        const std::string name = database.filename().string() + suffix;
        // The database itself is what its name leads to, as for the engine; a journal is taken
        // only as a regular file of the folder, so that a link there changes nothing elsewhere.
        const bool is_database = *suffix == '\0';
        struct stat info {};
        if (::fstatat(folder->fd(), name.c_str(), &info, is_database ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            // A journal's name may be too long to exist where the database's is not.
            if (errno == ENOENT || errno == ENAMETOOLONG) continue;
            return fail(error_texts::os_errno(errno));
        }
        if (!S_ISREG(info.st_mode) || (info.st_mode & 0177) == 0) continue;
        Descriptor file(::openat(folder->fd(), name.c_str(),
                                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (is_database ? 0 : O_NOFOLLOW)));
        if (!file.valid()) {
            // Gone meanwhile, or replaced by a link: nothing of ours to narrow.
            if (errno == ENOENT || errno == ELOOP) continue;
            return fail(error_texts::os_errno(errno));
        }
        struct stat opened {};
        if (::fstat(file.get(), &opened) != 0) return fail(error_texts::os_errno(errno));
        if (!S_ISREG(opened.st_mode)) continue;
        if (auto r = set_mode(file.get(), opened.st_mode & 0600); !r) return r;
    }
    return {};
}

Result<void> set_mode(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0) return {};
    const int error = errno;
    if (mode_not_held(fd, error)) return {};
    return fail(error_texts::os_errno(error));
}

Result<void> replace_with(const fs::path& file, std::string_view bytes, const Folder* fallback_folder) {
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

void remove_if_still(const fs::path& path, int fd) {
    if (names_open_file(fd, path)) ::unlink(path.c_str());
}

bool holds_something(const fs::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return errno != ENOENT;
    if (!S_ISREG(info.st_mode) || info.st_size != 0) return true;
    Descriptor file(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return errno != ENOENT;
    if (::flock(file.get(), LOCK_SH | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

Result<LockedFile> LockedFile::create(const Folder& folder, const std::function<std::string()>& next_name,
                                      mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        std::string name = next_name();
        const int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST || attempt == 100) return fail(error_texts::os_errno(errno));
            continue;
        }
        Descriptor held(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A sweep that took the lock first has removed the name by now.
            struct stat opened {}, named {};
            if (::fstat(fd, &opened) == 0 && ::fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                same_file(opened, named)) {
                auto own_folder = folder.duplicate();
                if (!own_folder) {
                    ::unlinkat(folder.fd(), name.c_str(), 0);
                    return own_folder.error();
                }
                return LockedFile(std::move(*own_folder), std::move(name), held.release());
            }
        } else if (errno != EWOULDBLOCK || attempt == 100) {
            const int error = errno;
            ::unlinkat(folder.fd(), name.c_str(), 0);
            return fail(error_texts::os_errno(error));
        }
        if (attempt == 100) return fail(error_texts::os_errno(EEXIST));
    }
}

Result<void> LockedFile::sync() const {
    if (::fsync(fd_.get()) != 0) return fail(error_texts::os_errno(errno));
    if (::fsync(folder_.fd()) != 0) return fail(error_texts::os_errno(errno));
    return {};
}

std::string random_name(std::string_view prefix, std::string_view suffix) {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
    name += suffix;
    return name;
}

void remove_database_files(const Folder& folder, const std::string& name) {
    for (const char* suffix : kJournalSuffixes) ::unlinkat(folder.fd(), (name + suffix).c_str(), 0);
    ::unlinkat(folder.fd(), name.c_str(), 0);
}

int rename_no_replace(const Folder& from, const std::string& name, const fs::path& to) {
    if (::renameat2(from.fd(), name.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!no_rename_no_replace(errno)) return errno;
    if (::linkat(from.fd(), name.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
        ::unlinkat(from.fd(), name.c_str(), 0);
        return 0;
    }
    if (!no_hard_link(errno)) return errno;
    // The name is taken for the file by creating it exclusively, which every file system offers,
    // and held under the writer's lock, so that no other writer takes this empty file for one it
    // may replace; the rename then puts the complete file over it.
    Descriptor reserved(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!reserved.valid()) return errno;
    ::flock(reserved.get(), LOCK_EX | LOCK_NB);
    if (::renameat(from.fd(), name.c_str(), AT_FDCWD, to.c_str()) == 0) return 0;
    const int error = errno;
    remove_if_still(to, reserved.get());
    return error;
}

Result<OutputFile> OutputFile::create(const fs::path& target, mode_t mode, const Folder* fallback_folder) {
    // The system would cut the name at a NUL byte, and the file would replace another one.
    if (target.native().find('\0') != std::string::npos) return fail(error_texts::os_errno(EINVAL));
    const int fd = ::open(folder_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) return OutputFile(target, fd, std::nullopt);
    // What the system answers where the file system cannot make a file without a name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(error_texts::os_errno(errno));
    return create_named(target, mode, fallback_folder);
}

Result<OutputFile> OutputFile::create_named(const fs::path& target, mode_t mode, const Folder* fallback_folder) {
    if (target.native().find('\0') != std::string::npos) return fail(error_texts::os_errno(EINVAL));
    auto beside = folder_of_target(target);
    if (!beside) return beside.error();
    // The fallback only on the target's file system: the file is renamed into place at the end.
    const Folder* folder = &*beside;
    struct stat fallback_info {}, target_info {};
    if (fallback_folder && ::fstat(fallback_folder->fd(), &fallback_info) == 0 &&
        ::fstat(beside->fd(), &target_info) == 0 && fallback_info.st_dev == target_info.st_dev)
        folder = fallback_folder;
    // A short name of its own, not the target's with more added: a target name may take all the
    // 255 bytes that a folder entry allows.
    auto file = LockedFile::create(*folder, [] { return random_name(kHiddenPrefix, kHiddenSuffix); }, mode);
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
        if (!placed_) ::unlinkat(named_->folder().fd(), named_->name().c_str(), 0);
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
}

Result<void> OutputFile::write(std::string_view bytes) { return write_all(fd_, bytes); }

Result<void> OutputFile::copy_from(int source) {
    // The most that one call copies, under the system's own limit for one call.
    constexpr std::size_t kCopyStep = std::size_t{1} << 30;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::sendfile(fd_, source, &offset, kCopyStep);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error_texts::os_errno(errno));
        if (n == 0) return {};
    }
}

Result<void> OutputFile::take_mode_of_target() {
    struct stat info {};
    if (::stat(target_.c_str(), &info) != 0) return errno == ENOENT ? Result<void>() : fail(error_texts::os_errno(errno));
    if (!S_ISREG(info.st_mode)) return {};
    return set_mode(fd_, info.st_mode & 0777);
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
        if (::renameat(named_->folder().fd(), named_->name().c_str(), AT_FDCWD, target_.c_str()) != 0)
            return fail(error_texts::os_errno(errno));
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
    const int error = named_ ? rename_no_replace(named_->folder(), named_->name(), target_) : link_as(target_);
    if (error == EEXIST) return false;
    if (error != 0) return fail(error_texts::os_errno(error));
    placed_ = true;
    if (auto r = sync_folder(folder_of(target_)); !r) return r.error();
    return true;
}

}  // namespace tovalin::files
