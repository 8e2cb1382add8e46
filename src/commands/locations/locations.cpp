/*
 * Lists, creates and updates the rows of the locations table. The list needs no session, while the
 * two writing commands first resolve their token to a user id and stop if that fails. Creation
 * stores the row and its audit row in one transaction. An update commits each present field by
 * itself and adds its audit row last, outside any shared transaction.
 */
#include "commands/locations/locations.hpp"

#include "commands/helpers/record_writes.hpp"
#include "commands/helpers/session.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

// read_location picks these columns by position, so a column added or moved here must be added or
// moved there too.
constexpr std::string_view kListSql =
    "SELECT id, code, name, type, parent_id, description, is_active FROM locations ORDER BY code";
// is_active is not among the columns, so a new row takes the table's default for it.
constexpr std::string_view kInsertSql =
    "INSERT INTO locations (code, name, type, parent_id, description) VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id";
// The update statements all bind the value as ?1 and the location id as ?2, as
// write_present_fields expects.
constexpr std::string_view kUpdateCodeSql =
    "UPDATE locations SET code = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateNameSql =
    "UPDATE locations SET name = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateTypeSql =
    "UPDATE locations SET type = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateParentSql =
    "UPDATE locations SET parent_id = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateDescriptionSql =
    "UPDATE locations SET description = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateIsActiveSql =
    "UPDATE locations SET is_active = ?1, updated_at = datetime('now') WHERE id = ?2";

constexpr std::string_view kEntityType = "location";
constexpr std::string_view kCreateAction = "location_create";
constexpr std::string_view kUpdateAction = "location_update";

// parent_id and description use the optional readers because both may be NULL: a location can
// stand without a parent or a description. is_active is answered as the stored integer, not as a
// JSON boolean.
json::Reply read_location(const db::Statement& row) {
    return json::Reply{{"id", row.int64(0)},
                       {"code", row.text(1)},
                       {"name", row.text(2)},
                       {"type", row.text(3)},
                       {"parent_id", json::nullable(row.optional_int64(4))},
                       {"description", json::nullable(row.optional_text(5))},
                       {"is_active", row.int64(6)}};
}

}  // namespace

CommandResult locations_list(const Env& env) {
    auto rows = db::fetch_all(env.db(), kListSql, read_location);
    if (!rows) return rows.error();
    return json::Reply(std::move(*rows));
}

// A parent_id naming no location fails on the foreign key and stores nothing.
CommandResult location_create(const Env& env, const LocationCreate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    // The arguments after kInsertSql bind to ?1 to ?5 in this order, so they must follow the
    // column list of the statement. An absent parent_id or description is stored as NULL.
    auto id = insert_with_audit(env.db(), *user, kCreateAction, kEntityType, kInsertSql, payload.code, payload.name,
                                payload.type, payload.parent_id, payload.description);
    if (!id) return id.error();
    return json::Reply(*id);
}

CommandResult location_update(const Env& env, const LocationUpdate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    // Fields are written in this order. With type and is_active given and is_active failing, the
    // new type stays stored, the caller gets the error and no audit row is added. An absent
    // parent_id is skipped, so a location cannot be detached from its parent here.
    auto written = write_present_fields(
        env.db(), payload.id, set_field(kUpdateCodeSql, payload.code), set_field(kUpdateNameSql, payload.name),
        set_field(kUpdateTypeSql, payload.type), set_field(kUpdateParentSql, payload.parent_id),
        set_field(kUpdateDescriptionSql, payload.description), set_field(kUpdateIsActiveSql, payload.is_active));
    if (!written) return written.error();
    // The audit row carries the id as sent and does not say which fields changed.
    auto logged = write_audit_log(env.db(), *user, kUpdateAction, kEntityType, payload.id);
    if (!logged) return logged.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
