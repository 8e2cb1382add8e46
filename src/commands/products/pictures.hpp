#pragma once
// Where product pictures live, shared by the commands that write and read them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "support/result.hpp"

namespace tovalin::commands {

// A product's picture is "product_<id>.png" in the pictures' folder.
inline constexpr std::string_view kPicturePrefix = "product_";

// "images" in the platform's data folder (never the HOME fallback), not created here; "unknown
// path" when the platform's folder cannot be resolved.
Result<std::filesystem::path> images_folder(const AppHandle& app);

// The bytes of the picture file that a `product_images.file_path` names, or nothing. The stored
// path may come from a restored backup, so only a regular file directly in the pictures' folder is
// read (see files::read_file_in); anything else is no picture.
std::optional<std::string> read_picture(const AppHandle& app, std::string_view stored_path);

}  // namespace tovalin::commands
