#include <cmath>

#include "commands/helpers/record_writes.hpp"
#include "commands/helpers/session.hpp"
#include "commands/products/products.hpp"

namespace tovalin::commands {

namespace {

constexpr std::string_view kInsertSql =
    "INSERT INTO products (code, name, reference_interne, barcode, category_id, brand_manufacturer,\n"
    "         unit, conditionnement, stock_minimum, default_location_id, description_short, description_long, "
    "notes_internes)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) RETURNING id";
constexpr std::string_view kAction = "product_create";
// Only through a record built in memory: the argument reader refuses numbers that are not finite.
constexpr std::string_view kMinimumNotFiniteText = "Le stock minimum doit être un nombre fini.";
constexpr std::string_view kEntityType = "product";

}  // namespace

// The new product's id. Texts are stored as received; a duplicate code, an unknown category or
// location fails with the database's own text and stores nothing.
CommandResult product_create(const Env& env, const ProductCreate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    if (payload.stock_minimum && !std::isfinite(*payload.stock_minimum))
        return fail(std::string(kMinimumNotFiniteText));

    auto id = insert_with_audit(env.db(), *user, kAction, kEntityType, kInsertSql, payload.code, payload.name,
                                payload.reference_interne, payload.barcode, payload.category_id,
                                payload.brand_manufacturer, payload.unit, payload.conditionnement,
                                payload.stock_minimum.value_or(0.0), payload.default_location_id,
                                payload.description_short, payload.description_long, payload.notes_internes);
    if (!id) return id.error();
    return json::Reply(*id);
}

}  // namespace tovalin::commands
