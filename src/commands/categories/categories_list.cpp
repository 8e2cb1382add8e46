/*
 * Reads the category table in one query and answers with a flat JSON array; the tree is left to
 * the caller, through parent_id.
 */
#include "commands/categories/categories.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

// read_category_row reads these columns by position, so one added in the middle shifts the indexes
// after it. Code settles the order among equal sort_order values.
constexpr std::string_view kListSql =
    "SELECT id, code, name, description, parent_id, icon, color, sort_order, is_active FROM categories "
    "ORDER BY sort_order, code";

json::Reply read_category_row(const db::Statement& row) {
    return json::Reply{
        {"id", row.int64(0)},
        {"code", row.text(1)},
        {"name", row.text(2)},
        {"description", json::nullable(row.optional_text(3))},
        {"parent_id", json::nullable(row.optional_int64(4))},
        {"icon", json::nullable(row.optional_text(5))},
        {"color", json::nullable(row.optional_text(6))},
        {"sort_order", row.int64(7)},
        {"is_active", row.int64(8)},
    };
}

}  // namespace

// Every category, inactive ones included; the whole list or the error, never part of it.
CommandResult categories_list(const Env& env) {
    auto categories = db::fetch_all(env.db(), kListSql, read_category_row);
    if (!categories) return categories.error();
    json::Reply reply = json::Reply::array();
    // Starting from an explicit array makes an empty table answer [] rather than null.
    for (auto& category : *categories) reply.push_back(std::move(category));
    return reply;
}

}  // namespace tovalin::commands
