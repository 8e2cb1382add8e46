#include <gtest/gtest.h>

#include "commands/helpers/stock.hpp"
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
    add_movement(product, "ajustement", 0.5);  // any other type subtracts

    auto lease = pool().acquire();
    ASSERT_TRUE(lease.ok());
    EXPECT_EQ(*product_stock(**lease, product), 6.5);
    EXPECT_EQ(*product_stock(**lease, without_movements), 0.0);
    EXPECT_EQ(*product_stock(**lease, 999), 0.0);

    exec("UPDATE stock_movements SET cancelled_at = '2026-03-14T11:00:00'");
    EXPECT_EQ(*product_stock(**lease, product), 0.0);
}

TEST_F(StockRuleTest, TenEntriesOfOneTenthMakeExactlyOne) {
    const auto product = add_product("P", add_category("C"));
    for (int i = 0; i < 10; ++i) add_movement(product, "entree", 0.1);
    auto lease = pool().acquire();
    EXPECT_EQ(*product_stock(**lease, product), 1.0);
}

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

}  // namespace
}  // namespace tovalin::commands
