// dashboard_alerts: the active products whose stock is strictly under their minimum, lowest stock
// first. The same set that dashboard_stats counts.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "commands/dashboard/commands.hpp"
#include "commands/helpers/stock.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

// Every active product with its stock, in id order. The alerts are picked and sorted here rather
// than by the engine: its sort needs a materialised copy of the rows and a temporary tree, which
// took three times as long as this scan.
const std::string kActiveStockSql = "SELECT p.id, p.code, p.name, " + stock_expression("p.id") +
                                    " AS stock, p.stock_minimum FROM products p WHERE p.is_active = 1 ORDER BY p.id";

struct Alert {
    double stock;
    json::Reply record;
};

// Strictly under the minimum: a product exactly at its minimum is not in alert. The texts of the
// others are never read.
std::optional<Alert> read_alert(const db::Statement& row) {
    const double stock = row.real(3);
    const double minimum = row.real(4);
    if (!(stock < minimum)) return std::nullopt;
    return Alert{stock, json::Record(5)
                            .add("id", row.int64(0))
                            .add("code", row.text(1))
                            .add("name", row.text(2))
                            .add("stock", stock)
                            .add("stock_minimum", minimum)
                            .reply()};
}

}  // namespace

// Answers the list (empty when no product is in alert), lowest stock first and products of equal
// stock in id order; on failure the database's text.
CommandResult dashboard_alerts(const Env& env) {
    auto rows = db::fetch_all(env.db(), kActiveStockSql, read_alert);
    if (!rows) return rows.error();
    std::vector<Alert> alerts;
    for (auto& row : *rows)
        if (row) alerts.push_back(std::move(*row));
    std::stable_sort(alerts.begin(), alerts.end(), [](const Alert& a, const Alert& b) { return a.stock < b.stock; });
    json::Reply list = json::Reply::array();
    list.get_ref<json::Reply::array_t&>().reserve(alerts.size());
    for (auto& alert : alerts) list.push_back(std::move(alert.record));
    return list;
}

}  // namespace tovalin::commands
