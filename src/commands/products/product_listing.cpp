// products_list and product_get: one product query, each row turned into a ProductDetail with its
// picture read from disk. Their replies are written here, not by the dispatcher: the pictures go
// from their files straight into the reply's text.

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "commands/helpers/stock.hpp"
#include "commands/products/pictures.hpp"
#include "commands/products/products.hpp"
#include "db/query.hpp"
#include "support/base64.hpp"

namespace tovalin::commands {

namespace {

// A reply the page could not hold is refused; the sizes follow, in megabytes (10^6 bytes).
constexpr std::string_view kListTooLargeText = "La liste des produits est trop volumineuse pour être affichée";
constexpr std::string_view kProductTooLargeText = "Ce produit est trop volumineux pour être affiché";
constexpr std::string_view kListTooLargeCause = " : ses images sont trop lourdes.";
constexpr std::string_view kProductTooLargeCause = " : son image est trop lourde.";

// Stock and picture come from sub-queries of their own, so that neither can multiply the other
// (a join of movements with picture rows would count each movement once per picture row).
const std::string kSelectProduct =
    "SELECT p.id, p.code, p.name, p.reference_interne, p.barcode, p.category_id, p.brand_manufacturer,\n"
    "         p.unit, p.conditionnement, p.stock_minimum, p.default_location_id, p.description_short, "
    "p.description_long,\n"
    "         p.notes_internes, p.is_active,\n"
    "         " + stock_expression("p.id") + " AS stock,\n"
    "         (SELECT MAX(pi.file_path) FROM product_images pi WHERE pi.product_id = p.id AND pi.is_primary = 1)"
    " AS image_path\n"
    "         FROM products p";
const std::string kListSql = kSelectProduct +
                             "\n         WHERE (?1 IS NULL OR p.category_id = ?1)"
                             "\n         ORDER BY p.is_active DESC, p.updated_at DESC, p.created_at DESC, p.code";
const std::string kGetSql = kSelectProduct + "\n         WHERE p.id = ?1";

struct ProductRow {
    json::Reply product;
    double stock;
    std::optional<std::string> image_path;
};

ProductRow read_product_row(const db::Statement& row) {
    return {
        json::Record(15)
            .add("id", row.int64(0))
            .add("code", row.text(1))
            .add("name", row.text(2))
            .add("reference_interne", row.optional_text(3))
            .add("barcode", row.optional_text(4))
            .add("category_id", row.int64(5))
            .add("brand_manufacturer", row.optional_text(6))
            .add("unit", row.text(7))
            .add("conditionnement", row.optional_text(8))
            .add("stock_minimum", row.real(9))
            .add("default_location_id", row.optional_int64(10))
            .add("description_short", row.optional_text(11))
            .add("description_long", row.optional_text(12))
            .add("notes_internes", row.optional_text(13))
            .add("is_active", row.int64(14))
            .reply(),
        row.real(15),
        row.optional_text(16),
    };
}

// a + b, or the largest size where the sum would not fit: a size beyond any limit all the same.
std::uint64_t add_sizes(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The text of ProductDetail values, written in two steps so that each part of it is written once,
// into its final place. First each record is written but for its picture, whose file is only opened
// for its size; then, once the whole size is known and allowed, the records are copied into the
// text, piece by piece, and each picture is read and encoded into its place.
//
// A picture that cannot be read leaves `image_data_url` null and is otherwise dropped: the product
// is still listed. Each picture is read whole before any of its text is written, so that even a
// file that fails halfway is null, never part of a picture, when pieces of the text before it are
// already gone. A stored path that leads anywhere but a file in the pictures' folder reads as no
// picture. A picture is read from the file its path names when its turn comes: it may have been
// replaced or removed since its size was taken, and then the text is the new picture's or null. A
// file larger by then than when its size was taken is read no further and is unreadable too: the
// reply's size was allowed on the sizes taken.
class DetailsText final : public ReplyWriter {
public:
    DetailsText(AppHandle app, json::Form form) : app_(std::move(app)), form_(form) {}

    void add_text(std::string_view text) { records_ += text; }

    // The record's last key, `image_data_url`, is written here, after the others.
    void add_detail(ProductRow row) {
        std::optional<std::string> image_path = row.image_path;
        json::write_to(records_,
                       json::Record(3)
                           .add("product", std::move(row.product))
                           .add("stock", row.stock)
                           .add("image_path", row.image_path)
                           .reply(),
                       form_);
        records_.pop_back();  // the closing brace
        records_ += R"(,"image_data_url":)";
        auto picture = image_path ? open_picture(app_, *image_path) : std::nullopt;
        if (picture) {
            pictures_.push_back({records_.size(), std::move(*image_path), picture->size()});
            pictures_size_ = add_sizes(pictures_size_, quoted_size(picture->size()));
        } else {
            records_ += "null";
        }
        records_ += '}';
    }

    // The size of the whole text, pictures as large as when they were opened.
    std::uint64_t expected_size() const override { return add_sizes(records_.size(), pictures_size_); }

    // Brings the text within `limit` bytes by leaving out pictures, the largest first (so that the
    // fewest go), each as a null `image_data_url` followed by its file's size as
    // `left_out_image_size`. False, with nothing left out, when even that cannot bring it within.
    bool leave_out_pictures_beyond(std::uint64_t limit) {
        if (expected_size() <= limit) return true;
        // Summed wide: the pictures' sizes taken together may not fit in 64 bits.
        unsigned __int128 size = records_.size();
        for (const Picture& picture : pictures_) size += quoted_size(picture.size);
        std::vector<std::size_t> largest(pictures_.size());
        for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = i;
        // Of equal pictures, the one later in the list goes first.
        std::sort(largest.begin(), largest.end(), [this](std::size_t a, std::size_t b) {
            return pictures_[a].size != pictures_[b].size ? pictures_[a].size > pictures_[b].size : a > b;
        });
        std::vector<bool> left_out(pictures_.size(), false);
        std::size_t added = 0;  // to records_
        for (const std::size_t i : largest) {
            if (size <= limit) break;
            const std::uint64_t kept = quoted_size(pictures_[i].size);
            const std::uint64_t instead = left_out_text(pictures_[i].size).size();
            if (kept <= instead) break;  // the rest are no larger: leaving them out gains nothing
            left_out[i] = true;
            size -= kept - instead;
            added += instead;
        }
        if (size > limit) return false;

        std::string records;
        records.reserve(records_.size() + added);
        std::vector<Picture> kept;
        std::size_t copied = 0;
        for (std::size_t i = 0; i < pictures_.size(); ++i) {
            Picture& picture = pictures_[i];
            records.append(records_, copied, picture.at - copied);
            copied = picture.at;
            if (left_out[i]) {
                records += left_out_text(picture.size);
            } else {
                picture.at = records.size();
                kept.push_back(std::move(picture));
            }
        }
        records.append(records_, copied);
        records_ = std::move(records);
        pictures_ = std::move(kept);
        pictures_size_ = 0;
        for (const Picture& picture : pictures_)
            pictures_size_ = add_sizes(pictures_size_, quoted_size(picture.size));
        return true;
    }

    Result<bool> write(std::string& out, std::size_t bytes) override {
        while (out.size() < bytes) {
            const std::size_t room = bytes - out.size();
            if (encoding_) {
                if (!encode_more(out, room)) return false;
                continue;
            }
            const std::size_t until = next_ < pictures_.size() ? pictures_[next_].at : records_.size();
            if (copied_ < until) {
                std::size_t n = std::min(until - copied_, room);
                if (n < until - copied_)  // a piece ends between two characters
                    while (n > 0 && (static_cast<unsigned char>(records_[copied_ + n]) & 0xC0) == 0x80) --n;
                if (n == 0) return false;
                out.append(records_, copied_, n);
                copied_ += n;
                continue;
            }
            if (next_ == pictures_.size()) return true;
            if (room < kPictureStartRoom) return false;
            start_picture(out);
        }
        return !encoding_ && next_ == pictures_.size() && copied_ == records_.size();
    }

private:
    struct Picture {
        std::size_t at;  // where its text goes in records_
        std::string stored_path;
        std::uint64_t size;  // when it was opened, which the reply's size counts
    };

    // The picture's text, its data URL quoted.
    static std::uint64_t quoted_size(std::uint64_t bytes) { return add_sizes(2, data_url_size(bytes)); }

    // What stands in place of a picture left out: `image_data_url` null and the picture's size.
    static std::string left_out_text(std::uint64_t bytes) {
        return R"(null,"left_out_image_size":)" + std::to_string(bytes);
    }

    // The room a picture's text needs to begin: its quote, the data URL's prefix, a group of base64
    // symbols and the closing quote; or "null".
    static constexpr std::size_t kPictureStartRoom = 64;

    // The picture's file is read whole before its text begins: a file that fails while it is read
    // is then null, whatever pieces of the text have gone.
    void start_picture(std::string& out) {
        const bool read = read_picture(pictures_[next_]);
        if (!read) {
            out += "null";
            ++next_;
            return;
        }
        out += '"';
        out += base64::kPngDataUrlPrefix;
        encoding_ = true;
        encoded_ = 0;
    }

    // The picture's bytes into picture_, its file read whole (it may have been replaced since its
    // size was taken); false when it cannot be opened or read, or holds more than the size taken.
    // The buffer is kept for the next pictures, so that only the largest takes fresh memory.
    bool read_picture(const Picture& picture) {
        auto file = open_picture(app_, picture.stored_path);
        if (!file || file->size() > picture.size) return false;
        // One byte more than the size, so that the end of an unchanged file is read into room, and a
        // file grown since is found so.
        const std::uint64_t most = picture.size + 1;
        picture_size_ = 0;
        if (picture_capacity_ < most) {
            picture_ = std::make_unique_for_overwrite<char[]>(most);
            picture_capacity_ = most;
        }
        for (;;) {
            auto n = file->read(picture_.get() + picture_size_, most - picture_size_);
            if (!n) return false;
            if (*n == 0) return true;
            picture_size_ += *n;
            if (picture_size_ > picture.size) return false;
        }
    }

    // Encodes the next bytes of the picture, as many whole groups as fit in `room` with the
    // closing quote; false when none fit. Once all are encoded the picture's text is closed.
    bool encode_more(std::string& out, std::size_t room) {
        const std::size_t left = picture_size_ - encoded_;
        const std::size_t groups = (room - 1) / 4;
        if (groups == 0) return false;
        const std::size_t n = std::min(left, groups * 3);
        base64::encode_to(out, std::string_view(picture_.get() + encoded_, n));
        encoded_ += n;
        if (encoded_ < picture_size_) return true;
        out += '"';
        encoding_ = false;
        ++next_;
        return true;
    }

    AppHandle app_;
    json::Form form_;
    std::string records_;
    std::vector<Picture> pictures_;
    std::uint64_t pictures_size_ = 0;
    // How far the text is written: records_ up to copied_, the pictures before next_, and the
    // picture next_ while it is encoded from picture_ (encoding_), up to encoded_.
    std::size_t copied_ = 0;
    std::size_t next_ = 0;
    bool encoding_ = false;
    std::size_t encoded_ = 0;
    std::unique_ptr<char[]> picture_;
    std::size_t picture_size_ = 0;
    std::size_t picture_capacity_ = 0;
};

// Whether the text is within the limit, once the window's lists have left out the pictures that
// would take them beyond it; other callers are refused such a list whole.
bool fits(DetailsText& details, const AppHandle& app, std::uint64_t limit) {
    if (details.expected_size() <= limit) return true;
    return app.leaves_out_pictures_beyond_limit() && details.leave_out_pictures_beyond(limit);
}

// "<what> (X Mo, pour Y Mo au plus)<cause>", the reply's size rounded up, the limit down.
std::string too_large_text(std::string_view what, std::string_view cause, std::uint64_t size, std::uint64_t limit) {
    constexpr std::uint64_t kMegabyte = 1000 * 1000;
    const std::uint64_t megabytes = size / kMegabyte + (size % kMegabyte != 0 ? 1 : 0);
    return std::string(what) + " (" + std::to_string(megabytes) + " Mo, pour " +
           std::to_string(limit / kMegabyte) + " Mo au plus)" + std::string(cause);
}

}  // namespace

// Every product of the category (of all categories when none is given), active ones first, then
// the most recently updated and created, then by code. `active_only` is read for its type alone:
// callers filter on is_active themselves.
WrittenResult products_list(const Env& env, std::optional<std::int64_t> category_id, std::optional<bool>,
                            json::Form form) {
    auto rows = db::fetch_all(env.db(), kListSql, read_product_row, category_id);
    if (!rows) return rows.error();
    auto details = std::make_unique<DetailsText>(env.app, form);
    details->add_text("[");
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (i > 0) details->add_text(",");
        details->add_detail(std::move((*rows)[i]));
    }
    details->add_text("]");
    rows->clear();
    if (const auto limit = env.app.largest_reply(); !fits(*details, env.app, limit))
        return fail(too_large_text(kListTooLargeText, kListTooLargeCause, details->expected_size(), limit));
    return std::unique_ptr<ReplyWriter>(std::move(details));
}

// The product with that id, or null when there is none.
WrittenResult product_get(const Env& env, std::int64_t id, json::Form form) {
    auto row = db::fetch_optional(env.db(), kGetSql, read_product_row, id);
    if (!row) return row.error();
    auto details = std::make_unique<DetailsText>(env.app, form);
    if (!*row) {
        details->add_text("null");
        return std::unique_ptr<ReplyWriter>(std::move(details));
    }
    details->add_detail(std::move(**row));
    if (const auto limit = env.app.largest_reply(); !fits(*details, env.app, limit))
        return fail(too_large_text(kProductTooLargeText, kProductTooLargeCause, details->expected_size(), limit));
    return std::unique_ptr<ReplyWriter>(std::move(details));
}

}  // namespace tovalin::commands
