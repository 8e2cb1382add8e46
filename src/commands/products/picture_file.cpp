#include "commands/products/picture_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/error_texts.hpp"

namespace tovalin::commands {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error that a deferred write may only show here.
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

}  // namespace

// The whole content of a regular file, or nothing when it is missing, unreadable or anything but a
// regular file. Opened without blocking so that a pipe standing at the path cannot hold the
// command.
std::optional<std::string> read_picture_file(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Writes the bytes to a fresh file beside the target, flushes it to disk, then renames it over
// the target: readers see the old picture or the new one whole, and a failed write leaves the old
// picture as it was. A unique temporary name keeps two replacements of one picture apart; the
// last rename wins.
Result<void> replace_picture_file(const std::filesystem::path& target, std::string_view bytes) {
    std::string pattern = target.native() + ".XXXXXX";
    FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.get() < 0) return fail(error_texts::os_errno(errno));
    TemporaryFile temporary(pattern);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error_texts::os_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) return fail(error_texts::os_errno(errno));
    if (file.close() != 0) return fail(error_texts::os_errno(errno));
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) return fail(error_texts::os_errno(errno));
    temporary.keep();
    return {};
}

}  // namespace tovalin::commands
