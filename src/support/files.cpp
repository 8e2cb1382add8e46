#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

}  // namespace

Result<std::string> read_all(const fs::path& file) {
    // Looked at before it is opened, so that opening has no effect on a device.
    if (auto r = require_regular_or_absent(file); !r) return r.error();
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fail(error_texts::os_errno(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(error_texts::os_errno(errno));
    if (!S_ISREG(info.st_mode)) return fail(error_texts::os_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error_texts::os_errno(errno));
        }
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_regular_file(const fs::path& file) {
    auto content = read_all(file);
    if (!content) return std::nullopt;
    return std::move(*content);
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
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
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

Result<void> replace_with(const fs::path& file, std::string_view bytes) {
    std::string temporary = file.string() + ".XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) return fail(error_texts::os_errno(errno));
    // Removes the temporary file unless it has been renamed into place.
    struct Cleanup {
        const std::string& path;
        bool armed = true;
        ~Cleanup() {
            if (armed) ::unlink(path.c_str());
        }
    } cleanup{temporary};
    if (auto r = write_all(fd.get(), bytes); !r) return r;
    if (::fsync(fd.get()) != 0) return fail(error_texts::os_errno(errno));
    if (auto r = fd.close(); !r) return r;
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(error_texts::os_errno(errno));
    cleanup.armed = false;
    return sync_folder(file.parent_path());
}

Result<void> sync_to_disk(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(error_texts::os_errno(errno));
    if (::fsync(fd.get()) != 0) return fail(error_texts::os_errno(errno));
    return sync_folder(file.parent_path());
}

}  // namespace tovalin::files
