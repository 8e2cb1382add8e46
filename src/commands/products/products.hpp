#pragma once
// The product commands and their payload records.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/command.hpp"

namespace tovalin::commands {

struct ProductCreate {
    std::string token;
    std::string code;
    std::string name;
    std::optional<std::string> reference_interne;
    std::optional<std::string> barcode;
    std::int64_t category_id = 0;
    std::optional<std::string> brand_manufacturer;
    std::string unit;
    std::optional<std::string> conditionnement;
    std::optional<double> stock_minimum;
    std::optional<std::int64_t> default_location_id;
    std::optional<std::string> description_short;
    std::optional<std::string> description_long;
    std::optional<std::string> notes_internes;
};

struct ProductUpdate {
    std::string token;
    std::int64_t id = 0;
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> reference_interne;
    std::optional<std::string> barcode;
    std::optional<std::int64_t> category_id;
    std::optional<std::string> brand_manufacturer;
    std::optional<std::string> unit;
    std::optional<std::string> conditionnement;
    std::optional<double> stock_minimum;
    std::optional<std::int64_t> default_location_id;
    std::optional<std::string> description_short;
    std::optional<std::string> description_long;
    std::optional<std::string> notes_internes;
    std::optional<std::int64_t> is_active;
};

struct ProductImageSetPayload {
    std::string token;
    std::int64_t product_id = 0;
    std::optional<std::string> image_base64;
};

// Every product (of one category when `category_id` is given) as ProductDetail values, written in
// that form; inactive products are always listed, whatever `active_only` says. A list longer than
// the application's largest reply is refused before it is built, or, where the application leaves
// out pictures beyond it (the window), given without its largest pictures: each of those has a
// null `image_data_url` and its file's size as one more key, `left_out_image_size`.
WrittenResult products_list(const Env& env, std::optional<std::int64_t> category_id, std::optional<bool> active_only,
                            json::Form form);
// One ProductDetail, or null when no product has that id; refused, or given without its picture,
// as products_list is.
WrittenResult product_get(const Env& env, std::int64_t id, json::Form form);
// The new product's id.
CommandResult product_create(const Env& env, const ProductCreate& payload);
// Null; each present field written by its own statement.
CommandResult product_update(const Env& env, const ProductUpdate& payload);
// Null; sets, replaces or (blank picture text) removes the product's picture.
CommandResult product_set_image(const Env& env, const ProductImageSetPayload& payload);

}  // namespace tovalin::commands

namespace tovalin::json {

template <>
struct Shape<commands::ProductCreate> {
    using R = commands::ProductCreate;
    static constexpr std::string_view name = "ProductCreate";
    static constexpr auto fields = std::make_tuple(
        field("token", &R::token), field("code", &R::code), field("name", &R::name),
        field("reference_interne", &R::reference_interne), field("barcode", &R::barcode),
        field("category_id", &R::category_id), field("brand_manufacturer", &R::brand_manufacturer),
        field("unit", &R::unit), field("conditionnement", &R::conditionnement),
        field("stock_minimum", &R::stock_minimum), field("default_location_id", &R::default_location_id),
        field("description_short", &R::description_short), field("description_long", &R::description_long),
        field("notes_internes", &R::notes_internes));
};

template <>
struct Shape<commands::ProductUpdate> {
    using R = commands::ProductUpdate;
    static constexpr std::string_view name = "ProductUpdate";
    static constexpr auto fields = std::make_tuple(
        field("token", &R::token), field("id", &R::id), field("code", &R::code), field("name", &R::name),
        field("reference_interne", &R::reference_interne), field("barcode", &R::barcode),
        field("category_id", &R::category_id), field("brand_manufacturer", &R::brand_manufacturer),
        field("unit", &R::unit), field("conditionnement", &R::conditionnement),
        field("stock_minimum", &R::stock_minimum), field("default_location_id", &R::default_location_id),
        field("description_short", &R::description_short), field("description_long", &R::description_long),
        field("notes_internes", &R::notes_internes), field("is_active", &R::is_active));
};

template <>
struct Shape<commands::ProductImageSetPayload> {
    using R = commands::ProductImageSetPayload;
    static constexpr std::string_view name = "ProductImageSetPayload";
    static constexpr auto fields = std::make_tuple(field("token", &R::token), field("product_id", &R::product_id),
                                                   field("image_base64", &R::image_base64));
};

}  // namespace tovalin::json
