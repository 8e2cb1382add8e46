/*
 * Pins down how a product's stock is computed: entries minus movements of other types, cancelled
 * ones left out. The rule is tested through product_stock and through the SQL expression that can
 * be embedded in larger queries. Further tests require the query plan to use a covering index,
 * then compare the figures of the stock function, the dashboard and the product list before and
 * after that index is dropped.
 */
#include <gtest/gtest.h>

#include <random>

#include "commands/dashboard/commands.hpp"
#include "commands/helpers/stock.hpp"
#include "commands/products/products.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

class StockRuleTest : public testing::DatabaseTest {};

TEST_F(StockRuleTest, EntriesMinusOtherMovementsOverThoseNotCancelled) {
    const auto category = add_category("C");
    const auto product = add_product("P", category);
    const auto without_movements = add_product("Q", category);
    add_movement(product, "entree", 10);
    add_movement(product, "sortie", 3);
    add_movement(product, "sortie", 5, /*cancelled=*/true);
    // The total is 10 - 3 - 0.5 = 6.5; the cancelled exit of 5 does not count.
    add_movement(product, "ajustement", 0.5);  // any other type subtracts

    auto lease = pool().acquire();
    ASSERT_TRUE(lease.ok());
    // The lease is dereferenced twice, first out of the result and then to the connection.
    EXPECT_EQ(*product_stock(**lease, product), 6.5);
    EXPECT_EQ(*product_stock(**lease, without_movements), 0.0);
    // A product that does not exist gives 0 like one without movements, so this figure cannot tell
    // whether a product exists.
    EXPECT_EQ(*product_stock(**lease, 999), 0.0);

    exec("UPDATE stock_movements SET cancelled_at = '2026-03-14T11:00:00'");
    EXPECT_EQ(*product_stock(**lease, product), 0.0);
}

// Adding 0.1 ten times in plain double arithmetic gives 0.9999999999999999, which would put a
// product with a minimum of 1 in alert. The comparison is exact on purpose.
TEST_F(StockRuleTest, TenEntriesOfOneTenthMakeExactlyOne) {
    const auto product = add_product("P", add_category("C"));
    for (int i = 0; i < 10; ++i) add_movement(product, "entree", 0.1);
    auto lease = pool().acquire();
    EXPECT_EQ(*product_stock(**lease, product), 1.0);
}

// Two primary pictures make the join return the product twice. A sum taken over the joined rows
// would give 14, while the expression computes its figure apart from them and stays at 7.
TEST_F(StockRuleTest, PictureRowsDoNotMultiplyTheStockExpression) {
    const auto product = add_product("P", add_category("C"));
    add_movement(product, "entree", 10);
    add_movement(product, "sortie", 3);
    exec("INSERT INTO product_images (product_id, file_path, is_primary) VALUES (" + std::to_string(product) +
         ", '/a.png', 1), (" + std::to_string(product) + ", '/b.png', 1)");
    const std::string sql = "SELECT " + stock_expression("p.id") +
                            " FROM products p LEFT JOIN product_images i ON i.product_id = p.id AND i.is_primary = 1 "
                            "GROUP BY p.id";
    EXPECT_EQ(scalar(sql), "7.0");
}

// The plan of a statement, one detail per line. Prepared afresh each time: a plan is made when its
// statement is prepared, and a cached one would not see an index dropped since.
std::string query_plan(db::Pool& pool, const std::string& sql) {
    auto lease = pool.acquire();
    const std::string explain = "EXPLAIN QUERY PLAN " + sql;
    sqlite3_stmt* raw = nullptr;
    // Reports without stopping, because the ASSERT macros cannot be used in a function that
    // returns a value. The loop below tests raw for that reason.
    EXPECT_EQ(sqlite3_prepare_v2((*lease)->handle(), explain.c_str(), -1, &raw, nullptr), SQLITE_OK);
    db::Statement statement(raw, nullptr);
    // Column 3 of EXPLAIN QUERY PLAN holds the readable detail, after the id, the parent and an
    // unused column.
    std::string plan;
    while (raw && statement.step().value()) plan += statement.text(3) + "\n";
    return plan;
}

// The stock of one product (the exit's check) and of every product (the lists and the dashboard).
const std::string kStockOfOneSql = "SELECT " + stock_expression("?1");
// The first statement keeps its ?1 unbound, which is enough for a plan; here the expression refers
// to the outer row instead.
const std::string kStockOfEachSql = "SELECT p.id, " + stock_expression("p.id") + " FROM products p";

TEST_F(StockRuleTest, ReadFromTheStockIndexAlone) {
    const auto expect_stock_index = [&](const char* when) {
        for (const auto& sql : {kStockOfOneSql, kStockOfEachSql}) {
            const std::string plan = query_plan(pool(), sql);
            // COVERING means that the index holds all the columns needed, so the table's rows are
            // not read.
            EXPECT_NE(plan.find("USING COVERING INDEX idx_stock_movements_stock (product_id=?)"), std::string::npos)
                << when << ": " << sql << "\n" << plan;
        }
    };
    expect_stock_index("without statistics");
    // With the statistics of a large ledger, as ANALYZE leaves them in a real store's file.
    exec("ANALYZE");
    // ANALYZE has to run first, as it creates sqlite_stat1. In each text the first number is the
    // rows in the index and the next the average rows per product: 100 against 98, so the two
    // indexes look almost equally selective.
    exec("INSERT OR REPLACE INTO sqlite_stat1 (tbl, idx, stat) VALUES "
         "('stock_movements', 'idx_stock_movements_product', '1000000 100'), "
         "('stock_movements', 'idx_stock_movements_stock', '980000 98 49 2 2')");
    // Loads the rows written above into the planner without gathering statistics again; a plain
    // ANALYZE would replace them with those of the nearly empty table.
    exec("ANALYZE sqlite_schema");
    expect_stock_index("with statistics");
}

// Random quantities spread at random over the products, some cancelled, some of a third type:
// every figure read through the index is the one read from the table.
TEST_F(StockRuleTest, FiguresAreTheSameWithAndWithoutTheStockIndex) {
    const auto category = add_category("C");
    // The fixed seed makes a failure repeatable with the same build. Several draws are arguments
    // of one call, whose order of evaluation C++ leaves open, so another compiler may produce
    // other data; both readings still see the same rows.
    std::mt19937 random(20260314);
    std::vector<std::int64_t> products;
    // Minimums run from 0 to 39, and products 0, 9, 18 and so on up to 54 are inactive, 7 out of
    // 60.
    for (int i = 0; i < 60; ++i)
        products.push_back(add_product("P" + std::to_string(i), category, random() % 40, i % 9 == 0 ? 0 : 1));
    sign_in();
    const std::int64_t user = std::stoll(scalar("SELECT id FROM users"));
    {
        // The block ends the write lease and the transaction before the figures are read and the
        // index is dropped. One transaction for the 6000 inserts avoids a commit for each.
        auto lease = pool().acquire_write();
        ASSERT_TRUE(lease.ok());
        auto transaction = db::Transaction::begin(**lease);
        ASSERT_TRUE(transaction.ok());
        // The repeats are weights: a draw gives an entry three times in six, an exit twice and the
        // third type once.
        const char* types[] = {"entree", "entree", "entree", "sortie", "sortie", "ajustement"};
        for (int i = 0; i < 6000; ++i) {
            // Decimal fractions, thirds and large amounts, the sums that lose digits when added
            // naively and in another order.
            const double quantities[] = {(1 + random() % 100000) / 100.0, (1 + random() % 30) / 3.0,
                                         1e6 + (random() % 10) / 10.0, 0.1};
            // About one movement in 25 is cancelled. A CASE without ELSE yields NULL, which leaves
            // the others in force.
            auto r = db::execute(**lease,
                                 "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, "
                                 "user_id, cancelled_at) VALUES (?1, ?2, ?3, '2026-03-14', ?4, "
                                 "CASE WHEN ?5 THEN '2026-03-14T10:00:00' END)",
                                 products[random() % products.size()], types[random() % 6],
                                 quantities[random() % 4], user, random() % 25 == 0 ? 1 : 0);
            ASSERT_TRUE(r.ok()) << r.error_text();
        }
        ASSERT_TRUE(transaction->commit().ok());
    }
    // Joins all figures into one text, errors included, so that a single comparison covers them
    // and a mismatch shows both versions.
    const auto figures = [&] {
        std::string all = "stock:";
        auto lease = pool().acquire();
        for (auto product : products) all += " " + json::write(json::Reply(*product_stock(**lease, product)));
        for (const auto& reply : {dashboard_stats(env), dashboard_alerts(env)})
            all += "\n" + (reply ? json::write(*reply) : "error: " + reply.error_text());
        auto writer = products_list(env, std::nullopt, {}, json::Form::utf8);
        const auto listed = writer ? whole_text(**writer) : Result<std::string>(writer.error());
        all += "\n" + (listed ? *listed : "error: " + listed.error_text());
        return all;
    };
    const std::string with_index = figures();
    // This check and the one after the drop prove that the two readings use different plans.
    // Without them the test could compare the same plan with itself.
    ASSERT_NE(query_plan(pool(), kStockOfEachSql).find("idx_stock_movements_stock"), std::string::npos);
    exec("DROP INDEX idx_stock_movements_stock");
    ASSERT_EQ(query_plan(pool(), kStockOfEachSql).find("idx_stock_movements_stock"), std::string::npos);
    EXPECT_EQ(figures(), with_index);
    // Guards against two identical error texts passing as equal figures. The heading "stock:" has
    // no quotes around the word and so cannot satisfy this search.
    EXPECT_NE(with_index.find("\"stock\":"), std::string::npos);
}

}  // namespace
}  // namespace tovalin::commands
