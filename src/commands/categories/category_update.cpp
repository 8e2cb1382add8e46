/*
 * Changes an existing category one column at a time. The session check comes first, then each
 * field the payload carries runs its own UPDATE through write_present_fields, and one audit row
 * follows once they have all succeeded. The field writes and the audit row share no transaction,
 * so when the audit row fails the caller gets an error although the new values are already stored.
 */
#include "commands/categories/categories.hpp"
#include "commands/helpers/session.hpp"
#include "commands/helpers/record_writes.hpp"

namespace tovalin::commands {

namespace {

// In each of these statements ?1 is the value and ?2 the category id, the order in which
// write_present_fields passes them. Each one also stamps updated_at, so the time moves even when
// the value given equals the stored one.
constexpr std::string_view kSetCode = "UPDATE categories SET code = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetName = "UPDATE categories SET name = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetDescription =
    "UPDATE categories SET description = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetParentId =
    "UPDATE categories SET parent_id = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetIcon = "UPDATE categories SET icon = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetColor = "UPDATE categories SET color = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetSortOrder =
    "UPDATE categories SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetIsActive =
    "UPDATE categories SET is_active = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kAction = "category_update";
constexpr std::string_view kEntityType = "category";

}  // namespace

// Null once every present field is written and the audit row added; the first failing field ends
// the update, the fields before it staying written, and adds no audit row.
CommandResult category_update(const Env& env, const CategoryUpdate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();

    // The argument order is the write order: with name and color given and color failing, name
    // stays changed. An empty optional is skipped rather than bound, so this call cannot set a
    // column back to NULL.
    auto written = write_present_fields(
        env.db(), payload.id, set_field(kSetCode, payload.code), set_field(kSetName, payload.name),
        set_field(kSetDescription, payload.description), set_field(kSetParentId, payload.parent_id),
        set_field(kSetIcon, payload.icon), set_field(kSetColor, payload.color),
        set_field(kSetSortOrder, payload.sort_order), set_field(kSetIsActive, payload.is_active));
    if (!written) return written.error();

    // Also reached when no field was present or the id has no row, as neither counts as a failure.
    if (auto audit = write_audit_log(env.db(), *user, kAction, kEntityType, payload.id); !audit) return audit.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
