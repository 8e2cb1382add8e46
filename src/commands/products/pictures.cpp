#include "commands/products/pictures.hpp"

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
    return base64::kPngDataUrlPrefix.size() + (bytes + 2) / 3 * 4;
}

}  // namespace tovalin::commands
