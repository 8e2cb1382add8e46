// products_list and product_get: one product query, each row turned into a ProductDetail with its
// picture read from disk.

#include "commands/helpers/stock.hpp"
#include "commands/products/pictures.hpp"
#include "commands/products/products.hpp"
#include "db/query.hpp"
#include "support/base64.hpp"

namespace tovalin::commands {

namespace {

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

// A read failure leaves the picture null and is otherwise dropped: the product is still listed.
// A stored path that leads anywhere but a file in the pictures' folder reads as no picture.
json::Reply attach_image_data_url(const AppHandle& app, ProductRow row) {
    std::optional<std::string> data_url;
    if (row.image_path) {
        if (auto bytes = read_picture(app, *row.image_path)) data_url = base64::png_data_url(*bytes);
    }
    return json::Record(4)
        .add("product", std::move(row.product))
        .add("stock", row.stock)
        .add("image_path", row.image_path)
        .add("image_data_url", data_url)
        .reply();
}

}  // namespace

// Every product of the category (of all categories when none is given), active ones first, then
// the most recently updated and created, then by code. `active_only` is read for its type alone:
// callers filter on is_active themselves.
CommandResult products_list(const Env& env, std::optional<std::int64_t> category_id, std::optional<bool>) {
    auto rows = db::fetch_all(env.db(), kListSql, read_product_row, category_id);
    if (!rows) return rows.error();
    json::Reply reply = json::Reply::array();
    for (auto& row : *rows) reply.push_back(attach_image_data_url(env.app, std::move(row)));
    return reply;
}

// The product with that id, or null when there is none.
CommandResult product_get(const Env& env, std::int64_t id) {
    auto row = db::fetch_optional(env.db(), kGetSql, read_product_row, id);
    if (!row) return row.error();
    if (!*row) return json::Reply(nullptr);
    return attach_image_data_url(env.app, std::move(**row));
}

}  // namespace tovalin::commands
