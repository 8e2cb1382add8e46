#include "commands/categories/categories.hpp"
#include "commands/helpers/record_writes.hpp"
#include "commands/helpers/session.hpp"

namespace tovalin::commands {

namespace {

constexpr std::string_view kInsertSql =
    "INSERT INTO categories (code, name, description, parent_id, icon, color, sort_order) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id";
constexpr std::string_view kAction = "category_create";
constexpr std::string_view kEntityType = "category";

}  // namespace

// The new category's id. Texts are stored as received; a duplicate code or an unknown parent
// fails with the database's own text and stores nothing.
CommandResult category_create(const Env& env, const CategoryCreate& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();

    auto id = insert_with_audit(env.db(), *user, kAction, kEntityType, kInsertSql, payload.code, payload.name,
                                payload.description, payload.parent_id, payload.icon, payload.color,
                                payload.sort_order.value_or(0));
    if (!id) return id.error();
    return json::Reply(*id);
}

}  // namespace tovalin::commands
