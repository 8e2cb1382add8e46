/*
 * Finds the pictures' folder, opens stored pictures through it, and computes a picture's data URL
 * length from its byte count alone.
 */
#include "commands/products/pictures.hpp"

#include <limits>

#include "support/base64.hpp"
#include "support/files.hpp"

namespace tovalin::commands {

namespace {
constexpr std::string_view kImagesFolder = "images";
}  // namespace

Result<std::filesystem::path> images_folder(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return data.error();
    return *data / kImagesFolder;
}

std::optional<files::ReadableFile> open_picture(const AppHandle& app, std::string_view stored_path) {
    auto folder = images_folder(app);
    if (!folder) return std::nullopt;
    return files::open_file_in(*folder, stored_path);
}

std::uint64_t data_url_size(std::uint64_t bytes) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    // A last group of 1 or 2 bytes still takes 4 symbols: 10 bytes give 4 groups, 16 symbols.
    const std::uint64_t groups = bytes / 3 + (bytes % 3 != 0 ? 1 : 0);
    // Divides the room left instead of multiplying groups, which could wrap.
    if (groups > (kLargest - base64::kPngDataUrlPrefix.size()) / 4) return kLargest;
    return base64::kPngDataUrlPrefix.size() + groups * 4;
}

}  // namespace tovalin::commands
