// dashboard_alerts: the active products whose stock is strictly under their minimum, lowest stock
// first. The same set that dashboard_stats counts.

#include <string>

#include "commands/dashboard/commands.hpp"
#include "commands/helpers/stock.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

// The stock is computed once per product in the materialised step, then filtered and sorted.
const std::string kAlertsSql =
    "WITH active AS MATERIALIZED (SELECT p.id, p.code, p.name, " + stock_expression("p.id") +
    " AS stock, p.stock_minimum FROM products p WHERE p.is_active = 1) "
    "SELECT id, code, name, stock, stock_minimum FROM active WHERE stock < stock_minimum ORDER BY stock ASC";

json::Reply read_alert(const db::Statement& row) {
    return json::Record(5)
        .add("id", row.int64(0))
        .add("code", row.text(1))
        .add("name", row.text(2))
        .add("stock", row.real(3))
        .add("stock_minimum", row.real(4))
        .reply();
}

}  // namespace

// Answers the list (empty when no product is in alert); on failure the database's text.
CommandResult dashboard_alerts(const Env& env) {
    auto rows = db::fetch_all(env.db(), kAlertsSql, read_alert);
    if (!rows) return rows.error();
    json::Reply list = json::Reply::array();
    for (auto& alert : *rows) list.push_back(std::move(alert));
    return list;
}

}  // namespace tovalin::commands
