#include <filesystem>

#include "commands/helpers/session.hpp"
#include "support/files.hpp"
#include "commands/products/products.hpp"
#include "db/query.hpp"
#include "support/base64.hpp"
#include "support/text.hpp"

namespace tovalin::commands {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeleteRowsSql = "DELETE FROM product_images WHERE product_id = ?1";
constexpr std::string_view kInsertRowSql =
    "INSERT INTO product_images (product_id, file_path, is_primary, sort_order)\n"
    "         VALUES (?1, ?2, 1, 0)";
constexpr std::string_view kInvalidImage = "Image invalide: ";
constexpr std::string_view kImagesFolder = "images";

// The pictures' folder: "images" in the platform's data folder (never the HOME fallback), created
// with its parents.
Result<fs::path> images_dir(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return data.error();
    fs::path folder = *data / kImagesFolder;
    if (auto created = create_private_folder(folder); !created) return created.error();
    return folder;
}

fs::path picture_path(const fs::path& folder, std::int64_t product_id) {
    return folder / ("product_" + std::to_string(product_id) + ".png");
}

// A path as UTF-8 text: each byte sequence that is not UTF-8 becomes U+FFFD, so that the stored
// text is always valid (replies are JSON, which must be UTF-8).
std::string path_text(const fs::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // Count the bytes of the longest valid beginning of the sequence; a broken sequence is
        // replaced by one U+FFFD for that beginning.
        std::size_t valid = length == 0 ? 0 : 1;
        while (valid < length && i + valid < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + valid]);
            const unsigned char lo = valid == 1 ? low : 0x80, hi = valid == 1 ? high : 0xBF;
            if (next < lo || next > hi) break;
            ++valid;
        }
        if (length != 0 && valid == length) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += valid == 0 ? 1 : valid;
        }
    }
    return out;
}

}  // namespace

// Null. A blank picture text removes the product's picture row (the file stays); any other text
// is taken as base64, bare or in a data URL, written to the product's file and recorded as its one
// picture row. Writes no audit row.
CommandResult product_set_image(const Env& env, const ProductImageSetPayload& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();

    const std::string_view picture = text::trim(payload.image_base64 ? *payload.image_base64 : std::string_view());
    if (picture.empty()) {
        auto removed = db::execute(env.db(), kDeleteRowsSql, payload.product_id);
        if (!removed) return removed.error();
        return json::Reply(nullptr);
    }

    auto folder = images_dir(env.app);
    if (!folder) return folder.error();
    const fs::path path = picture_path(*folder, payload.product_id);

    auto bytes = base64::decode(base64::data_url_payload(picture));
    if (!bytes) return fail(std::string(kInvalidImage) + bytes.error_text());

    // The folder again: it may have gone while the picture was decoded.
    if (auto created = create_private_folder(*folder); !created) return created.error();
    if (auto written = files::replace_with(path, *bytes); !written) return written.error();

    // The delete and the insert replace the rows together: the product never has none or two.
    auto lease = env.db().acquire();
    if (!lease) return lease.error();
    auto transaction = db::Transaction::begin(**lease);
    if (!transaction) return transaction.error();
    if (auto removed = db::execute(**lease, kDeleteRowsSql, payload.product_id); !removed) return removed.error();
    if (auto inserted = db::execute(**lease, kInsertRowSql, payload.product_id, path_text(path)); !inserted)
        return inserted.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
