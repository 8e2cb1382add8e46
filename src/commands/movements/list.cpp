// movements_list: the ledger, most recently recorded first, cancelled movements included, each
// with its product's code and name and its supplier's and beneficiary's names.

#include <algorithm>
#include <string>

#include "commands/movements/commands.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

constexpr std::string_view kColumnsSql =
    "SELECT m.id, m.product_id, p.code AS product_code, p.name AS product_name, m.movement_type, m.quantity,\n"
    "             m.movement_date, m.supplier_id, s.name AS supplier_name, m.reference, m.beneficiary_id, "
    "b.name AS beneficiary_name,\n"
    "             m.motif, m.location_id, m.user_id, m.comment, m.created_at, m.cancelled_at\n";
constexpr std::string_view kJoinsSql =
    "             LEFT JOIN products p ON p.id = m.product_id\n"
    "             LEFT JOIN suppliers s ON s.id = m.supplier_id\n"
    "             LEFT JOIN beneficiaries b ON b.id = m.beneficiary_id\n";
const std::string kSelectSql =
    std::string(kColumnsSql).append("             FROM stock_movements m\n").append(kJoinsSql);
// Ties within one second of created_at come newest id first, so the order is stable between calls.
constexpr std::string_view kAllTail = "             ORDER BY m.created_at DESC, m.id DESC LIMIT ?1";
constexpr std::string_view kOfProductTail =
    "             WHERE m.product_id = ?1\n"
    "             ORDER BY m.created_at DESC, m.id DESC LIMIT ?2";
const std::string kAllSql = std::string(kSelectSql).append(kAllTail);
const std::string kOfProductSql = std::string(kSelectSql).append(kOfProductTail);

// With a period or a type, each given filter adds its condition; the parameters keep their numbers
// whichever are given, the limit ?5. The type is read row by row (+): its index holds two values
// and would have the engine read half the ledger first.
//
// Such a list is looked for first among the newest movements, read backwards in creation order
// until enough qualify: a recent period or a type is found there at once, where the date index
// would have the engine sort all of a month's movements first. The window ends at the creation
// time of the ?6-th newest. When it holds fewer than the limit, the whole ledger is asked, through
// the index the engine finds best (a day long ago: its movements by date, then sorted).
constexpr std::int64_t kNewestWindow = 10000;
constexpr std::string_view kInNewestWindow =
    "m.created_at >= (SELECT created_at FROM stock_movements ORDER BY created_at DESC LIMIT 1 OFFSET ?6)";
constexpr std::string_view kFilteredTail = "             ORDER BY m.created_at DESC, m.id DESC LIMIT ?5";

std::string filtered_sql(const MovementListFilter& filter, bool newest_first) {
    std::string sql(kColumnsSql);
    sql.append(newest_first ? "             FROM stock_movements m INDEXED BY idx_stock_movements_created\n"
                            : "             FROM stock_movements m\n")
        .append(kJoinsSql);
    const char* joiner = "             WHERE ";
    const auto add = [&](bool given, std::string_view condition) {
        if (!given) return;
        sql.append(joiner).append(condition).append("\n");
        joiner = "             AND ";
    };
    add(newest_first, kInNewestWindow);
    add(filter.product_id.has_value(), "m.product_id = ?1");
    add(filter.from_date.has_value(), "m.movement_date >= ?2");
    add(filter.to_date.has_value(), "m.movement_date <= ?3");
    add(filter.movement_type.has_value(), "+m.movement_type = ?4");
    return sql.append(kFilteredTail);
}

constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kLargestLimit = 500;

json::Reply read_movement(const db::Statement& row) {
    return json::Record(18)
        .add("id", row.int64(0))
        .add("product_id", row.int64(1))
        .add("product_code", row.optional_text(2))
        .add("product_name", row.optional_text(3))
        .add("movement_type", row.text(4))
        .add("quantity", row.real(5))
        .add("movement_date", row.text(6))
        .add("supplier_id", row.optional_int64(7))
        .add("supplier_name", row.optional_text(8))
        .add("reference", row.optional_text(9))
        .add("beneficiary_id", row.optional_int64(10))
        .add("beneficiary_name", row.optional_text(11))
        .add("motif", row.optional_text(12))
        .add("location_id", row.optional_int64(13))
        .add("user_id", row.int64(14))
        .add("comment", row.optional_text(15))
        .add("created_at", row.text(16))
        .add("cancelled_at", row.optional_text(17))
        .reply();
}

CommandResult reply_list(Result<std::vector<json::Reply>> rows) {
    if (!rows) return rows.error();
    json::Reply list = json::Reply::array();
    for (auto& movement : *rows) list.push_back(std::move(movement));
    return list;
}

}  // namespace

// Answers the list (at most `limit` rows: 100 when not given, never more than 500; 0 gives none and
// a negative limit lifts the bound, as SQLite's LIMIT does); on failure the database's text.
CommandResult movements_list(const Env& env, const MovementListFilter& filter, std::optional<std::int64_t> limit) {
    const std::int64_t row_limit = limit ? std::min(*limit, kLargestLimit) : kDefaultLimit;
    const bool narrowed = filter.from_date || filter.to_date || filter.movement_type;
    const auto filtered = [&](bool newest_first) {
        const std::string sql = filtered_sql(filter, newest_first);
        return newest_first ? db::fetch_all(env.db(), sql, read_movement, filter.product_id, filter.from_date,
                                            filter.to_date, filter.movement_type, row_limit, kNewestWindow - 1)
                            : db::fetch_all(env.db(), sql, read_movement, filter.product_id, filter.from_date,
                                            filter.to_date, filter.movement_type, row_limit);
    };
    if (!narrowed) {
        auto rows = filter.product_id
                        ? db::fetch_all(env.db(), kOfProductSql, read_movement, *filter.product_id, row_limit)
                        : db::fetch_all(env.db(), kAllSql, read_movement, row_limit);
        return reply_list(std::move(rows));
    }
    // A product's own movements are few: its index finds them, with no window first. Nor is there
    // one for a list without bound, which reads everything anyway.
    const bool newest_first = !filter.product_id && row_limit >= 0;
    auto rows = filtered(newest_first);
    if (rows && newest_first && static_cast<std::int64_t>(rows->size()) < row_limit) rows = filtered(false);
    return reply_list(std::move(rows));
}

}  // namespace tovalin::commands
