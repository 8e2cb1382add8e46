#pragma once
// Where product pictures live, shared by the commands that write and read them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace tovalin::commands {

// A product's picture is "product_<id>.png" in the pictures' folder.
inline constexpr std::string_view kPicturePrefix = "product_";

// "images" in the platform's data folder (never the HOME fallback), not created here; "unknown
// path" when the platform's folder cannot be resolved.
Result<std::filesystem::path> images_folder(const AppHandle& app);

// The picture file that a `product_images.file_path` names, open, or nothing. The stored path may
// come from a restored backup, so only a regular file directly in the pictures' folder is opened
// (see files::open_file_in); anything else is no picture.
std::optional<files::ReadableFile> open_picture(const AppHandle& app, std::string_view stored_path);

// The length of the data URL of a picture of that many bytes; the largest number where it would not
// fit.
std::uint64_t data_url_size(std::uint64_t bytes);

}  // namespace tovalin::commands
