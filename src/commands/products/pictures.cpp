#include "commands/products/pictures.hpp"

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

std::optional<std::string> read_picture(const AppHandle& app, std::string_view stored_path) {
    auto folder = images_folder(app);
    if (!folder) return std::nullopt;
    return files::read_file_in(*folder, stored_path);
}

}  // namespace tovalin::commands
