/*
 * Builds the stock sub-query as SQL text and runs it for a single product.
 */
#include "commands/helpers/stock.hpp"

#include "db/query.hpp"

namespace tovalin::commands {

std::string stock_expression(std::string_view product_id) {
    // Entries of 10 and 4 and one other movement of 3 give 10 + 4 - 3 = 11. The argument becomes
    // part of the SQL itself, so it must be an expression such as a column or a parameter, not a
    // value.
    return "(SELECT COALESCE(SUM(CASE WHEN sm.movement_type = 'entree' THEN sm.quantity ELSE -sm.quantity END), 0.0) "
           "FROM stock_movements sm WHERE sm.product_id = " +
           std::string(product_id) + " AND sm.cancelled_at IS NULL)";
}

Result<double> product_stock(db::Connection& connection, std::int64_t product_id) {
    // Built once, on the first call; the id is bound as ?1 each time.
    static const std::string kSql = "SELECT " + stock_expression("?1");
    return db::fetch_one(connection, kSql, [](const db::Statement& row) { return row.real(0); }, product_id);
}

}  // namespace tovalin::commands
