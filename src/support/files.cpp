#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

Result<void> sync_folder(const fs::path& folder) {
    Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fail(error_texts::os_errno(errno));
    if (::fsync(dir.get()) != 0) return fail(error_texts::os_errno(errno));
    return {};
}

}  // namespace

Result<std::string> read_all(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(error_texts::os_errno(errno));
    std::string content;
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
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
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
