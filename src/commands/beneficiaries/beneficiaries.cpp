/*
 * Lists, creates and updates beneficiaries in the database. Listing turns each row into a JSON
 * object through one reader. The two writing commands first resolve the token to a user, then
 * store the change and an audit entry under that user.
 */
#include "commands/beneficiaries/beneficiaries.hpp"

#include "commands/helpers/record_writes.hpp"
#include "commands/helpers/session.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

// The column order is fixed by read_beneficiary, which reads by position: location_id is column 4
// and is_active column 6.
constexpr std::string_view kListSql =
    "SELECT id, code, name, type, location_id, notes, is_active FROM beneficiaries ORDER BY code";
// is_active is not listed, so a new row takes the column's default; RETURNING hands back the id
// without a second query.
constexpr std::string_view kInsertSql =
    "INSERT INTO beneficiaries (code, name, type, location_id, notes) VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id";
// All six update statements take the new value as ?1 and the row id as ?2, and each refreshes
// updated_at itself.
constexpr std::string_view kUpdateCodeSql =
    "UPDATE beneficiaries SET code = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateNameSql =
    "UPDATE beneficiaries SET name = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateTypeSql =
    "UPDATE beneficiaries SET type = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateLocationSql =
    "UPDATE beneficiaries SET location_id = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateNotesSql =
    "UPDATE beneficiaries SET notes = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kUpdateIsActiveSql =
    "UPDATE beneficiaries SET is_active = ?1, updated_at = datetime('now') WHERE id = ?2";

constexpr std::string_view kEntityType = "beneficiary";
constexpr std::string_view kCreateAction = "beneficiary_create";
constexpr std::string_view kUpdateAction = "beneficiary_update";

// Columns read as optional come out as JSON null when empty; is_active stays a number, not a
// boolean.
json::Reply read_beneficiary(const db::Statement& row) {
    return json::Reply{{"id", row.int64(0)},
                       {"code", row.text(1)},
                       {"name", row.text(2)},
                       {"type", json::nullable(row.optional_text(3))},
                       {"location_id", json::nullable(row.optional_int64(4))},
                       {"notes", json::nullable(row.optional_text(5))},
                       {"is_active", row.int64(6)}};
}

}  // namespace

CommandResult beneficiaries_list(const Env& env) {
    auto rows = db::fetch_all(env.db(), kListSql, read_beneficiary);
    if (!rows) return rows.error();
    return json::Reply(std::move(*rows));
}

// A location_id naming no location fails on the foreign key and stores nothing.
CommandResult beneficiary_create(const Env& env, const BeneficiaryCreate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    // The values after kInsertSql follow its placeholders, from code as ?1 to notes as ?5.
    auto id = insert_with_audit(env.db(), *user, kCreateAction, kEntityType, kInsertSql, payload.code, payload.name,
                                payload.type, payload.location_id, payload.notes);
    if (!id) return id.error();
    return json::Reply(*id);
}

CommandResult beneficiary_update(const Env& env, const BeneficiaryUpdate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    // One statement per present field: a payload with only name and notes set runs kUpdateNameSql,
    // then kUpdateNotesSql.
    auto written = write_present_fields(
        env.db(), payload.id, set_field(kUpdateCodeSql, payload.code), set_field(kUpdateNameSql, payload.name),
        set_field(kUpdateTypeSql, payload.type), set_field(kUpdateLocationSql, payload.location_id),
        set_field(kUpdateNotesSql, payload.notes), set_field(kUpdateIsActiveSql, payload.is_active));
    if (!written) return written.error();
    // Reached only once the field writes have succeeded; one entry covers the whole update,
    // however many fields it carried.
    auto logged = write_audit_log(env.db(), *user, kUpdateAction, kEntityType, payload.id);
    if (!logged) return logged.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
