#include <gtest/gtest.h>

#include "commands/dashboard/commands.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

class DashboardTest : public testing::DatabaseTest {
protected:
    std::string stats() { return reply(dashboard_stats(env)); }
    std::string alerts() { return reply(dashboard_alerts(env)); }
    static std::string reply(const CommandResult& r) { return r ? json::write(*r) : "error: " + r.error_text(); }

    const std::int64_t category = add_category("C");
};

TEST_F(DashboardTest, EmptyDatabase) {
    EXPECT_EQ(stats(), "{\"total_products\":0,\"products_alert\":0,\"recent_movements_count\":0}");
    EXPECT_EQ(alerts(), "[]");
}

TEST_F(DashboardTest, CountsAndAlertsOverActiveProductsAndTheUtcDay) {
    const auto empty_min_5 = add_product("EMPTY5", category, 5);  // stock 0 < 5: alert
    add_product("EMPTY0", category, 0);                           // stock 0, minimum 0: no alert
    const auto at_minimum = add_product("AT", category, 10);      // stock 10 = minimum: no alert
    add_movement(at_minimum, "entree", 10);
    const auto below = add_product("BELOW", category, 4);  // 10 - 7 = 3 < 4: alert
    add_movement(below, "entree", 10);
    const auto exit_of_7 = add_movement(below, "sortie", 7);
    const auto cancelled = add_product("CANCELLED", category, 2);  // 5, the exit of 4 cancelled today
    add_movement(cancelled, "entree", 5);
    add_movement(cancelled, "sortie", 4, /*cancelled=*/true);
    const auto inactive = add_product("INACTIVE", category, 100, /*is_active=*/0);  // never counted nor listed
    add_movement(inactive, "entree", 1);
    const auto yesterday = add_product("YESTERDAY", category, 1);  // stock 1 = minimum
    add_movement(yesterday, "entree", 1, false, scalar("SELECT datetime('now', '-1 day')"));
    const auto other_type = add_product("OTHER", category, 1);  // any type but "entree" lowers the stock
    add_movement(other_type, "entree", 2);
    add_movement(other_type, "ajustement", 1.5);

    // Active: 7 products. In alert: EMPTY5 (0 < 5), BELOW (3 < 4), OTHER (0.5 < 1).
    // Today, not cancelled: AT, BELOW x2, CANCELLED's entry, INACTIVE's entry, OTHER x2.
    EXPECT_EQ(stats(), "{\"total_products\":7,\"products_alert\":3,\"recent_movements_count\":7}");
    EXPECT_EQ(alerts(), "[{\"id\":" + std::to_string(empty_min_5) +
                            ",\"code\":\"EMPTY5\",\"name\":\"EMPTY5\",\"stock\":0.0,\"stock_minimum\":5.0},"
                            "{\"id\":" + std::to_string(other_type) +
                            ",\"code\":\"OTHER\",\"name\":\"OTHER\",\"stock\":0.5,\"stock_minimum\":1.0},"
                            "{\"id\":" + std::to_string(below) +
                            ",\"code\":\"BELOW\",\"name\":\"BELOW\",\"stock\":3.0,\"stock_minimum\":4.0}]");

    // Cancelling BELOW's exit brings it back to 10, out of alert, and out of today's count.
    exec("UPDATE stock_movements SET cancelled_at = '2026-03-14T10:00:00' WHERE id = " + std::to_string(exit_of_7));
    EXPECT_EQ(stats(), "{\"total_products\":7,\"products_alert\":2,\"recent_movements_count\":6}");
    EXPECT_EQ(alerts().find("BELOW"), std::string::npos);
}

// Lowest stock first; products of equal stock keep their id order, whatever their codes or the
// order of their stock's movements.
TEST_F(DashboardTest, AlertsOfEqualStockKeepTheirProductOrder) {
    const auto zz = add_product("ZZ", category, 5);
    const auto aa = add_product("AA", category, 3);
    const auto negative = add_product("NEG", category, 1);
    const auto mm = add_product("MM", category, 9);
    add_movement(mm, "entree", 2);
    add_movement(negative, "sortie", 2);
    add_movement(zz, "entree", 2);
    add_movement(aa, "entree", 2);
    const auto codes = [&] {
        std::string out;
        for (const auto& alert : json::Value::parse(alerts())) out += alert["code"].get<std::string>() + " ";
        return out;
    };
    EXPECT_EQ(codes(), "NEG ZZ AA MM ");
    EXPECT_EQ(json::Value::parse(stats())["products_alert"], 4);
}

// The day follows created_at (UTC) alone; the movement date plays no part.
TEST_F(DashboardTest, TodayIsTheUtcDayOfRecording) {
    const auto product = add_product("P", category);
    add_movement(product, "entree", 1, false, scalar("SELECT date('now') || ' 00:00:00'"));
    add_movement(product, "entree", 1, false, scalar("SELECT date('now') || ' 23:59:59'"));
    add_movement(product, "entree", 1, false, scalar("SELECT date('now', '-1 day') || ' 23:59:59'"));
    add_movement(product, "entree", 1, false, scalar("SELECT date('now', '+1 day') || ' 00:00:00'"));
    exec("UPDATE stock_movements SET movement_date = date('now')");
    EXPECT_EQ(stats(), "{\"total_products\":1,\"products_alert\":0,\"recent_movements_count\":2}");
}

}  // namespace
}  // namespace tovalin::commands
