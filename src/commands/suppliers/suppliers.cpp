/*
 * Reads, adds and changes rows of the suppliers table and shapes the results as JSON replies. The
 * two writing commands first turn the payload's token into a user, then write, with an audit entry
 * for that user. A step that fails ends its command, and its error becomes the result.
 */
#include "commands/suppliers/suppliers.hpp"

#include "commands/helpers/record_writes.hpp"
#include "commands/helpers/session.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

// read_supplier reads these columns by position, 0 to 5, so a change to this list must be made
// there too.
constexpr std::string_view kListSql = "SELECT id, code, name, contact, notes, is_active FROM suppliers ORDER BY code";
// is_active is not listed, so a new row takes the column's default from the table.
constexpr std::string_view kInsertSql =
    "INSERT INTO suppliers (code, name, contact, notes) VALUES (?1, ?2, ?3, ?4) RETURNING id";
// One statement per column, with the value as ?1 and the id as ?2, so an update can leave the
// other columns untouched.
constexpr std::string_view kUpdateCodeSql =
    "UPDATE suppliers SET code = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateNameSql =
    "UPDATE suppliers SET name = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateContactSql =
    "UPDATE suppliers SET contact = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateNotesSql =
    "UPDATE suppliers SET notes = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateIsActiveSql =
    "UPDATE suppliers SET is_active = ?1, updated_at = datetime('now') WHERE id = ?2";

constexpr std::string_view kEntityType = "supplier";
constexpr std::string_view kCreateAction = "supplier_create";
constexpr std::string_view kUpdateAction = "supplier_update";

// Only contact and notes may be NULL; a NULL in another column is a decoding failure of the row.
json::Reply read_supplier(const db::Statement& row) {
    return json::Reply{{"id", row.int64(0)},
                       {"code", row.text(1)},
                       {"name", row.text(2)},
                       {"contact", json::nullable(row.optional_text(3))},
                       {"notes", json::nullable(row.optional_text(4))},
                       {"is_active", row.int64(5)}};
}

}  // namespace

CommandResult suppliers_list(const Env& env) {
    auto rows = db::fetch_all(env.db(), kListSql, read_supplier);
    if (!rows) return rows.error();
    return json::Reply(std::move(*rows));
}

CommandResult supplier_create(const Env& env, const SupplierCreate& payload) {
    // Checked before the insert, so a refused token adds no row.
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    auto id = insert_with_audit(env.db(), *user, kCreateAction, kEntityType, kInsertSql, payload.code, payload.name,
                                payload.contact, payload.notes);
    if (!id) return id.error();
    return json::Reply(*id);
}

CommandResult supplier_update(const Env& env, const SupplierUpdate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    auto written = write_present_fields(
        env.db(), payload.id, set_field(kUpdateCodeSql, payload.code), set_field(kUpdateNameSql, payload.name),
        set_field(kUpdateContactSql, payload.contact), set_field(kUpdateNotesSql, payload.notes),
        set_field(kUpdateIsActiveSql, payload.is_active));
    if (!written) return written.error();
    // The entry is given the supplier's id, not the fields that changed.
    auto logged = write_audit_log(env.db(), *user, kUpdateAction, kEntityType, payload.id);
    if (!logged) return logged.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
