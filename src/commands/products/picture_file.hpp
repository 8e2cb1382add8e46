#pragma once
// Product picture files on disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin::commands {

// The whole content of a regular file, or nothing when it is missing, unreadable or anything but a
// regular file.
std::optional<std::string> read_picture_file(const std::string& path);

// Replaces the file's whole content so that readers never see a torn file and a failure leaves
// the old content; the operating system's error text on failure.
Result<void> replace_picture_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tovalin::commands
