/*
 * Changes the columns of one product that the payload carries, leaves the others alone, then notes
 * the change in the audit log. Control runs one way, through the session check, the check on the
 * stock minimum, the field writes and the audit row, and an error at any step returns at once.
 * Both checks come before the first write, so a refused token or number leaves the product
 * untouched. The user found by the session check is kept to the end because the audit row needs
 * it.
 */
#include <cmath>

#include "commands/helpers/session.hpp"
#include "commands/helpers/record_writes.hpp"
#include "commands/products/products.hpp"

namespace tovalin::commands {

namespace {

// In each of these statements ?1 is the new value and ?2 the product id, so all can be bound the
// same way; a new one must keep that order. Each stamps updated_at itself, in UTC, as SQLite's
// datetime('now') gives it.
constexpr std::string_view kSetCode = "UPDATE products SET code = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetName = "UPDATE products SET name = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetReferenceInterne =
    "UPDATE products SET reference_interne = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetBarcode = "UPDATE products SET barcode = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetCategoryId =
    "UPDATE products SET category_id = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetBrandManufacturer =
    "UPDATE products SET brand_manufacturer = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetUnit = "UPDATE products SET unit = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetConditionnement =
    "UPDATE products SET conditionnement = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetStockMinimum =
    "UPDATE products SET stock_minimum = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetDefaultLocationId =
    "UPDATE products SET default_location_id = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetDescriptionShort =
    "UPDATE products SET description_short = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetDescriptionLong =
    "UPDATE products SET description_long = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetNotesInternes =
    "UPDATE products SET notes_internes = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetIsActive =
    "UPDATE products SET is_active = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kAction = "product_update";
// Only through a record built in memory: the argument reader refuses numbers that are not finite.
constexpr std::string_view kMinimumNotFiniteText = "Le stock minimum doit être un nombre fini.";
constexpr std::string_view kEntityType = "product";

}  // namespace

// Null once every present field is written and the audit row added; the first failing field ends
// the update, the fields before it staying written, and adds no audit row.
CommandResult product_update(const Env& env, const ProductUpdate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    // SQLite would store a NaN as NULL, losing the number without an error. An absent minimum
    // passes: the left side is false and isfinite is not reached.
    if (payload.stock_minimum && !std::isfinite(*payload.stock_minimum))
        return fail(std::string(kMinimumNotFiniteText));

    // Fields are listed in the order of writing: if the barcode fails, code, name and
    // reference_interne are already written, and category_id and those after it are not tried.
    auto written = write_present_fields(
        env.db(), payload.id, set_field(kSetCode, payload.code), set_field(kSetName, payload.name),
        set_field(kSetReferenceInterne, payload.reference_interne), set_field(kSetBarcode, payload.barcode),
        set_field(kSetCategoryId, payload.category_id),
        set_field(kSetBrandManufacturer, payload.brand_manufacturer), set_field(kSetUnit, payload.unit),
        set_field(kSetConditionnement, payload.conditionnement),
        set_field(kSetStockMinimum, payload.stock_minimum),
        set_field(kSetDefaultLocationId, payload.default_location_id),
        set_field(kSetDescriptionShort, payload.description_short),
        set_field(kSetDescriptionLong, payload.description_long),
        set_field(kSetNotesInternes, payload.notes_internes), set_field(kSetIsActive, payload.is_active));
    if (!written) return written.error();

    if (auto audit = write_audit_log(env.db(), *user, kAction, kEntityType, payload.id); !audit) return audit.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
