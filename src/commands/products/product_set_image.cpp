#include <filesystem>
#include <optional>

#include "commands/helpers/session.hpp"
#include "commands/products/pictures.hpp"
#include "commands/products/products.hpp"
#include "db/query.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/staging.hpp"
#include "support/text.hpp"

namespace tovalin::commands {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeleteRowsSql = "DELETE FROM product_images WHERE product_id = ?1";
constexpr std::string_view kInsertRowSql =
    "INSERT INTO product_images (product_id, file_path, is_primary, sort_order)\n"
    "         VALUES (?1, ?2, 1, 0)";
constexpr std::string_view kInvalidImage = "Image invalide: ";

// The pictures' folder, created with its parents.
Result<fs::path> images_dir(const AppHandle& app) {
    auto folder = images_folder(app);
    if (!folder) return folder.error();
    if (auto created = create_private_folder(*folder); !created) return created.error();
    return folder;
}

fs::path picture_path(const fs::path& folder, std::int64_t product_id) {
    return folder / (std::string(kPicturePrefix) + std::to_string(product_id) + ".png");
}

// A copy of the product's picture file as it stands, out of sight like the new one, to be put
// back should the rows fail to commit once the new picture is in place. Nothing when no regular
// file stands there (a link there is no picture of the program's, and is not followed) or when it
// cannot be opened (it shows no picture either). A copy that cannot be made (a full disk) fails the
// call before anything changes: the old picture could not be put back.
Result<std::optional<files::OutputFile>> keep_old_picture(const fs::path& folder, const fs::path& path,
                                                          const files::Folder& room) {
    auto old = files::open_file_in(folder, path.native());
    if (!old) return std::optional<files::OutputFile>();
    auto copy = files::OutputFile::create(path, 0600, &room);
    if (!copy) return copy.error();
    if (auto copied = copy->copy_from(old->fd()); !copied) return copied.error();
    return std::optional<files::OutputFile>(std::move(*copy));
}

}  // namespace

// Null. A blank picture text removes the product's picture row (the file stays); any other text
// is taken as base64, bare or in a data URL, written to the product's file and recorded as its one
// picture row. Writes no audit row. A call that fails leaves the old file and row as they were.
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
    auto room = staging::Room::open(env.db().file().parent_path());
    if (!room) return room.error();
    // The new bytes wait out of sight until they are put in place; they go when this leaves scope
    // unless they were.
    auto staged = files::OutputFile::create(path, 0600, &room->folder());
    if (!staged) return staged.error();
    if (auto written = staged->write(*bytes); !written) return written.error();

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
    // Taken while the write turn is held, so that no other call of this program places a picture
    // meanwhile.
    auto old_picture = keep_old_picture(*folder, path, room->folder());
    if (!old_picture) return old_picture.error();
    // Put in place before the rows are committed, so that a picture that cannot be placed (a
    // folder at its name, a folder that cannot be written, a full disk) leaves the rows rolled back;
    // in the order in which the rows are committed, since the write turn is held.
    if (auto placed = staged->commit(); !placed) return placed.error();
    if (auto committed = transaction->commit(); !committed) {
        // The old picture back in place, or none where there was none.
        if (*old_picture) (void)(*old_picture)->commit();
        else files::remove_if_still(path, staged->fd());
        return committed.error();
    }
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
