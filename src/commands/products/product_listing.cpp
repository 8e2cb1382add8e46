// products_list and product_get: one product query, each row turned into a ProductDetail with its
// picture read from disk. Their replies are written here, not by the dispatcher: the pictures go
// from their files straight into the reply's text.

#include <algorithm>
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

// The text of ProductDetail values, written in two steps so that each part of it is written once,
// into its final place. First each record is written but for its picture, whose file is only opened
// for its size; then, once the whole size is known and allowed, the records are copied into the
// text, piece by piece, and each picture is read and encoded straight into its place.
//
// A picture that cannot be read leaves `image_data_url` null and is otherwise dropped: the product
// is still listed. A stored path that leads anywhere but a file in the pictures' folder reads as no
// picture. A picture is read from the file its path names when its turn comes: it may have been
// replaced or removed since its size was taken, and then the text is the new picture's or null.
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
            pictures_.push_back({records_.size(), std::move(*image_path)});
            pictures_size_ += 2 + data_url_size(picture->size());  // quoted
        } else {
            records_ += "null";
        }
        records_ += '}';
    }

    // The size of the whole text, pictures as large as when they were opened.
    std::uint64_t expected_size() const override { return records_.size() + pictures_size_; }

    Result<bool> write(TextPiece& piece, std::size_t bytes) override {
        std::string& out = piece.text;
        picture_start_ = std::string::npos;  // a picture begun in an earlier call is out of reach
        while (out.size() < bytes) {
            const std::size_t room = bytes - out.size();
            if (reading_) {
                auto wrote = encode_more(piece, room);
                if (!wrote) return wrote.error();
                if (!*wrote) return false;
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
            start_picture(piece);
        }
        return !reading_ && next_ == pictures_.size() && copied_ == records_.size();
    }

private:
    struct Picture {
        std::size_t at;  // where its text goes in records_
        std::string stored_path;
    };

    // The room a picture's text needs to begin: its quote, the data URL's prefix, a group of base64
    // symbols and the closing quote; or "null".
    static constexpr std::size_t kPictureStartRoom = 64;
    // Bytes read at a time, a multiple of 3: each read encodes to its share of the whole encoding.
    static constexpr std::size_t kReadBytes = 3 * 16 * 1024;

    void start_picture(TextPiece& piece) {
        auto picture = open_picture(app_, pictures_[next_].stored_path);
        if (!picture) {
            piece.text += "null";
            ++next_;
            return;
        }
        picture_start_ = piece.text.size();
        piece.text += '"';
        piece.switches.push_back(piece.text.size());
        piece.text += base64::kPngDataUrlPrefix;
        reading_.emplace(std::move(*picture));
    }

    // Reads and encodes the next bytes of the picture being read, as many as fit in `room` with
    // the closing quote; false when none fit. At the end of the file the picture's text is closed.
    Result<bool> encode_more(TextPiece& piece, std::size_t room) {
        const std::size_t want = std::min(kReadBytes, (room - 1) / 4 * 3);
        if (want == 0) return false;
        if (buffer_.size() < kReadBytes) buffer_.resize(kReadBytes);
        std::size_t filled = 0;
        while (filled < want) {
            auto n = reading_->read(buffer_.data() + filled, want - filled);
            if (!n) return unreadable(piece, n.error_text());
            if (*n == 0) break;
            filled += *n;
        }
        base64::encode_to(piece.text, std::string_view(buffer_.data(), filled));
        if (filled == want) return true;
        piece.switches.push_back(piece.text.size());
        piece.text += '"';
        end_picture();
        return true;
    }

    // A picture whose file fails while it is read is null when its text began in this call's
    // piece, which then holds "null" in its place. Begun in a piece that may be gone already, it
    // fails the reply.
    Result<bool> unreadable(TextPiece& piece, const std::string& error) {
        if (picture_start_ == std::string::npos) return fail("Lecture d’une image impossible : " + error);
        piece.text.resize(picture_start_);
        piece.switches.pop_back();
        piece.text += "null";
        end_picture();
        return true;
    }

    void end_picture() {
        reading_.reset();
        picture_start_ = std::string::npos;
        ++next_;
    }

    AppHandle app_;
    json::Form form_;
    std::string records_;
    std::vector<Picture> pictures_;
    std::uint64_t pictures_size_ = 0;
    // How far the text is written: records_ up to copied_, the pictures before next_, and the
    // picture next_ while it is read (reading_), its text begun at picture_start_ in this call's
    // piece (npos when it began in an earlier call).
    std::size_t copied_ = 0;
    std::size_t next_ = 0;
    std::optional<files::ReadableFile> reading_;
    std::size_t picture_start_ = std::string::npos;
    std::vector<char> buffer_;
};

// "<what> (X Mo, pour Y Mo au plus)<cause>", the reply's size rounded up, the limit down.
std::string too_large_text(std::string_view what, std::string_view cause, std::uint64_t size, std::uint64_t limit) {
    constexpr std::uint64_t kMegabyte = 1000 * 1000;
    return std::string(what) + " (" + std::to_string((size + kMegabyte - 1) / kMegabyte) + " Mo, pour " +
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
    if (const auto limit = env.app.largest_reply(); details->expected_size() > limit)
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
    if (const auto limit = env.app.largest_reply(); details->expected_size() > limit)
        return fail(too_large_text(kProductTooLargeText, kProductTooLargeCause, details->expected_size(), limit));
    return std::unique_ptr<ReplyWriter>(std::move(details));
}

}  // namespace tovalin::commands
