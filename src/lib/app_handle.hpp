#pragma once
// What commands receive of the application: its data folders, its clock, the largest reply its
// caller can take and what a product list does beyond it. Tests build one over a temporary folder,
// a fixed clock and a limit of theirs.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace tovalin {

// Names the per-user data folder; never change it once released, or users lose their data.
inline constexpr std::string_view kApplicationIdentifier = "org.tovalin.stock";

// The folders of the platform's data folder where backups and report files go by default.
inline constexpr std::string_view kBackupsFolder = "backups";
inline constexpr std::string_view kExportsFolder = "exports";

class AppHandle {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using ReplyLimit = std::function<std::uint64_t()>;

    // No reply too long: each is built, whatever its size.
    static std::uint64_t no_reply_limit() { return std::numeric_limits<std::uint64_t>::max(); }

    // `app_data_dir` is the per-user application data folder as the platform resolves it, or
    // nothing when it cannot be resolved.
    explicit AppHandle(std::optional<std::filesystem::path> app_data_dir, Clock clock = std::chrono::system_clock::now,
                       ReplyLimit largest_reply = no_reply_limit)
        : app_data_dir_(std::move(app_data_dir)), clock_(std::move(clock)), largest_reply_(std::move(largest_reply)) {}

    // $XDG_DATA_HOME/<identifier>, else $HOME/.local/share/<identifier>; nothing when neither
    // variable holds an absolute path.
    static AppHandle from_environment(ReplyLimit largest_reply = no_reply_limit);

    // The platform's folder alone, not created here; "unknown path" when it cannot be resolved.
    Result<std::filesystem::path> app_data_dir() const;

    // The data folder, created with its parents (mode 0700): the platform's folder, or ".ravelord"
    // under HOME (under the current folder when HOME is unset) when that cannot be resolved.
    Result<std::filesystem::path> resolve_data_dir() const;

    std::chrono::system_clock::time_point now() const { return clock_(); }

    // The most bytes a reply may have now; a command whose reply would be longer refuses it before
    // building it.
    std::uint64_t largest_reply() const { return largest_reply_(); }

    // A product list whose pictures would take it beyond the largest reply is refused, unless
    // this is set (by the window): it then leaves out its largest pictures until it fits, so
    // that every product still reaches the screens.
    void leave_out_pictures_beyond_limit() { leave_out_pictures_ = true; }
    bool leaves_out_pictures_beyond_limit() const { return leave_out_pictures_; }

private:
    std::optional<std::filesystem::path> app_data_dir_;
    Clock clock_;
    ReplyLimit largest_reply_;
    bool leave_out_pictures_ = false;
};

// Creates a folder with its missing parents, new folders with mode 0700; the text of the
// operating system's error on failure.
Result<void> create_private_folder(const std::filesystem::path& folder);

// Local wall-clock time in a strftime pattern ("%Y%m%d-%H%M%S"). From whole seconds it reaches any
// time a file system holds; empty for a year the calendar cannot hold.
std::string local_time_text(std::chrono::system_clock::time_point when, const char* pattern);
std::string local_time_text(std::time_t when, const char* pattern);

}  // namespace tovalin
