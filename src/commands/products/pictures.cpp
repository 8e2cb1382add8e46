#include "commands/products/pictures.hpp"

#include <array>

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

bool append_data_url(std::string& out, files::ReadableFile& picture) {
    // Read in pieces of a multiple of 3 bytes, which encode to their share of the whole encoding.
    std::array<char, 3 * 16 * 1024> piece;
    const std::size_t mark = out.size();
    out += base64::kPngDataUrlPrefix;
    for (bool end = false; !end;) {
        std::size_t filled = 0;
        while (filled < piece.size()) {
            auto n = picture.read(piece.data() + filled, piece.size() - filled);
            if (!n) {
                out.resize(mark);
                return false;
            }
            if (*n == 0) {
                end = true;
                break;
            }
            filled += *n;
        }
        base64::encode_to(out, std::string_view(piece.data(), filled));
    }
    return true;
}

}  // namespace tovalin::commands
