// products_list and product_get: one product query, each row turned into a ProductDetail with its
// picture read from disk. Their replies are written here, not by the dispatcher: the pictures go
// from their files straight into the reply's text.

#include <vector>

#include "commands/helpers/stock.hpp"
#include "commands/products/pictures.hpp"
#include "commands/products/products.hpp"
#include "db/query.hpp"
#include "support/memory.hpp"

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

// The text of ProductDetail values, built in two steps so that it is reserved once, at its final
// size. First each record is written but for its picture, whose file is only opened for its size;
// then, once the whole size is known and allowed, the records are copied into the reserved text
// and each picture is read and encoded straight into its place.
//
// A picture that cannot be read leaves `image_data_url` null and is otherwise dropped: the product
// is still listed. A stored path that leads anywhere but a file in the pictures' folder reads as no
// picture.
class DetailsText {
public:
    DetailsText(const AppHandle& app, json::Form form) : app_(app), form_(form) {}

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
    std::uint64_t size() const { return records_.size() + pictures_size_; }

    // The whole text. A picture is read from the file its path names now: it may have been
    // replaced or removed since its size was taken, and then the text is the new picture's or null.
    std::string text() && {
        if (pictures_.empty()) return std::move(records_);
        std::string out;
        out.reserve(size());
        memory::prefer_huge_pages(out.data(), out.capacity());
        std::size_t copied = 0;
        for (auto& [at, stored_path] : pictures_) {
            out.append(records_, copied, at - copied);
            copied = at;
            auto picture = open_picture(app_, stored_path);
            const std::size_t mark = out.size();
            out += '"';
            if (picture && append_data_url(out, *picture)) {
                out += '"';
            } else {
                out.resize(mark);
                out += "null";
            }
        }
        out.append(records_, copied);
        return out;
    }

private:
    struct Picture {
        std::size_t at;  // where its text goes in records_
        std::string stored_path;
    };

    const AppHandle& app_;
    json::Form form_;
    std::string records_;
    std::vector<Picture> pictures_;
    std::uint64_t pictures_size_ = 0;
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
    DetailsText details(env.app, form);
    details.add_text("[");
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (i > 0) details.add_text(",");
        details.add_detail(std::move((*rows)[i]));
    }
    details.add_text("]");
    rows->clear();
    if (const auto limit = env.app.largest_reply(); details.size() > limit)
        return fail(too_large_text(kListTooLargeText, kListTooLargeCause, details.size(), limit));
    return std::move(details).text();
}

// The product with that id, or null when there is none.
WrittenResult product_get(const Env& env, std::int64_t id, json::Form form) {
    auto row = db::fetch_optional(env.db(), kGetSql, read_product_row, id);
    if (!row) return row.error();
    if (!*row) return std::string("null");
    DetailsText details(env.app, form);
    details.add_detail(std::move(**row));
    if (const auto limit = env.app.largest_reply(); details.size() > limit)
        return fail(too_large_text(kProductTooLargeText, kProductTooLargeCause, details.size(), limit));
    return std::move(details).text();
}

}  // namespace tovalin::commands
