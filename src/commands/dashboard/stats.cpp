// dashboard_stats: the active products, the active products under their minimum stock and the
// movements not cancelled that were recorded on the current UTC day.

#include <string>

#include "commands/dashboard/commands.hpp"
#include "commands/helpers/stock.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

constexpr std::string_view kActiveProductsSql = "SELECT COUNT(*) FROM products WHERE is_active = 1";
// Strictly under the minimum: a product exactly at its minimum is not in alert.
const std::string kProductsInAlertSql =
    "SELECT COUNT(*) FROM products p WHERE p.is_active = 1 AND " + stock_expression("p.id") + " < p.stock_minimum";
// created_at is UTC text written by datetime('now'), so the day is the UTC day. The text range
// lets the index on created_at find the day's rows instead of applying date() to the whole ledger;
// date() still decides within it.
constexpr std::string_view kMovementsTodaySql =
    "SELECT COUNT(*) FROM stock_movements WHERE created_at >= date('now') AND created_at < date('now', '+1 day') "
    "AND date(created_at) = date('now') AND cancelled_at IS NULL";

std::int64_t read_count(const db::Statement& row) { return row.int64(0); }

}  // namespace

// Answers the three counts; on failure the text of the first statement that failed. The counts
// are three statements, each seeing the ledger as committed when it runs.
CommandResult dashboard_stats(const Env& env) {
    auto total_products = db::fetch_one(env.db(), kActiveProductsSql, read_count);
    if (!total_products) return total_products.error();
    auto products_alert = db::fetch_one(env.db(), kProductsInAlertSql, read_count);
    if (!products_alert) return products_alert.error();
    auto recent_movements_count = db::fetch_one(env.db(), kMovementsTodaySql, read_count);
    if (!recent_movements_count) return recent_movements_count.error();
    return json::Reply{
        {"total_products", *total_products},
        {"products_alert", *products_alert},
        {"recent_movements_count", *recent_movements_count},
    };
}

}  // namespace tovalin::commands
