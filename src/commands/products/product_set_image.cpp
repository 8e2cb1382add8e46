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

    // A file name need not be UTF-8; the stored text is, each ill-formed sequence made U+FFFD.
    const std::string path_text = text::lossy_utf8(path.native());

    // The delete and the insert replace the rows together: the product never has none or two.
    auto lease = env.db().acquire_write();
    if (!lease) return lease.error();
    auto transaction = db::Transaction::begin(**lease);
    if (!transaction) return transaction.error();
    if (auto removed = db::execute(**lease, kDeleteRowsSql, payload.product_id); !removed) return removed.error();
    if (auto inserted = db::execute(**lease, kInsertRowSql, payload.product_id, path_text); !inserted)
        return inserted.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
