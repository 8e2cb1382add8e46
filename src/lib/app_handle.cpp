#include "lib/app_handle.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "support/error_texts.hpp"
#include "support/text.hpp"

namespace tovalin {

namespace fs = std::filesystem;

AppHandle AppHandle::from_environment(ReplyLimit largest_reply) {
    std::optional<fs::path> folder;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute())
        folder = fs::path(xdg) / kApplicationIdentifier;
    else if (home && *home && fs::path(home).is_absolute())
        folder = fs::path(home) / ".local" / "share" / kApplicationIdentifier;
    return AppHandle(std::move(folder), std::chrono::system_clock::now, std::move(largest_reply));
}

Result<fs::path> AppHandle::app_data_dir() const {
    if (!app_data_dir_) return fail("unknown path");
    return *app_data_dir_;
}

Result<fs::path> AppHandle::resolve_data_dir() const {
    fs::path folder;
    if (app_data_dir_) {
        folder = *app_data_dir_;
    } else {
        // HOME counts only as UTF-8 text; unset or not text, the current folder stands in.
        const char* home = std::getenv("HOME");
        folder = fs::path(home && text::is_valid_utf8(home) ? home : ".") / ".ravelord";
    }
    if (auto r = create_private_folder(folder); !r) return r.error();
    return folder;
}

// The folder itself is made first and its parents only when it is missing, so a failure names
// what the system said of the deepest folder: "File exists" for a file standing at its place,
// "Not a directory" for a file among its parents.
Result<void> create_private_folder(const fs::path& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        const fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) return fail(error_texts::os_errno(error));
        if (auto r = create_private_folder(parent); !r) return r;
        if (::mkdir(folder.c_str(), 0700) == 0) return {};
        error = errno;
    }
    if (fs::is_directory(folder, ec)) return {};
    return fail(error_texts::os_errno(error));
}

std::string local_time_text(std::chrono::system_clock::time_point when, const char* pattern) {
    return local_time_text(std::chrono::system_clock::to_time_t(when), pattern);
}

std::string local_time_text(std::time_t when, const char* pattern) {
    std::tm local{};
    if (!localtime_r(&when, &local)) return std::string();
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &local);
    return std::string(buf, n);
}

}  // namespace tovalin
