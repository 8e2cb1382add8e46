#include <gtest/gtest.h>

#include <limits>

#include "commands/registry.hpp"
#include "lib/dispatcher.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

class MovementsListTest : public testing::DatabaseTest {
protected:
    // movements_list as the bridge calls it: the argument object in, the reply's text out.
    Reply list(const json::Value& args) {
        const auto entries = movement_commands();
        for (const auto& entry : entries)
            if (entry.name == "movements_list") return run_command(entry, env, args, nullptr);
        ADD_FAILURE() << "movements_list is not in the table";
        return {false, ""};
    }
    std::size_t count(const json::Value& args) {
        const Reply r = list(args);
        EXPECT_TRUE(r.ok) << r.text;
        return r.ok ? json::Value::parse(r.text).size() : 0;
    }
    // Movement ids in reply order.
    std::vector<std::int64_t> ids(const json::Value& args) {
        const Reply r = list(args);
        EXPECT_TRUE(r.ok) << r.text;
        std::vector<std::int64_t> out;
        for (const auto& m : json::Value::parse(r.ok ? r.text : "[]")) out.push_back(m["id"].get<std::int64_t>());
        return out;
    }

    const std::int64_t category = add_category("C");
};

TEST_F(MovementsListTest, LimitRule) {
    const auto product = add_product("P", category);
    sign_in();  // user 1
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
         "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id) "
         "SELECT " + std::to_string(product) + ", 'entree', 1, '2026-03-14', 1 FROM n");
    struct Case {
        const char* name;
        json::Value args;
        std::size_t expected;
    };
    const Case cases[] = {
        {"absent", json::Value::object(), 100},
        {"null", {{"limit", nullptr}}, 100},
        {"0", {{"limit", 0}}, 0},
        {"1", {{"limit", 1}}, 1},
        {"50", {{"limit", 50}}, 50},
        {"499", {{"limit", 499}}, 499},
        {"500", {{"limit", 500}}, 500},
        {"501", {{"limit", 501}}, 500},
        {"1000", {{"limit", 1000}}, 500},
        {"largest i64", {{"limit", std::numeric_limits<std::int64_t>::max()}}, 500},
        {"-1 lifts the bound", {{"limit", -1}}, 600},
        {"smallest i64 lifts the bound", {{"limit", std::numeric_limits<std::int64_t>::min()}}, 600},
        {"with the product", {{"productId", product}, {"limit", 1000}}, 500},
        {"with the product, no bound", {{"productId", product}, {"limit", -5}}, 600},
    };
    for (const auto& c : cases) EXPECT_EQ(count(c.args), c.expected) << c.name;
}

TEST_F(MovementsListTest, NewestRecordedFirstWhateverTheMovementDate) {
    const auto product = add_product("P", category);
    const auto other = add_product("Q", category);
    const auto older = add_movement(product, "entree", 1, false, "2026-03-10 08:00:00");
    const auto newer = add_movement(product, "sortie", 1, /*cancelled=*/true, "2026-03-12 08:00:00");
    const auto same_second_a = add_movement(other, "entree", 1, false, "2026-03-11 08:00:00");
    const auto same_second_b = add_movement(other, "entree", 1, false, "2026-03-11 08:00:00");
    // movement_date plays no part: the newer one is dated earlier.
    exec("UPDATE stock_movements SET movement_date = '2026-03-01' WHERE id = " + std::to_string(newer));
    exec("UPDATE stock_movements SET movement_date = '2026-03-30' WHERE id = " + std::to_string(older));

    const std::vector<std::int64_t> all{newer, same_second_b, same_second_a, older};
    EXPECT_EQ(ids(json::Value::object()), all);
    EXPECT_EQ(ids({{"productId", product}}), (std::vector<std::int64_t>{newer, older}));
    EXPECT_EQ(ids({{"productId", 999}}), std::vector<std::int64_t>{});
    EXPECT_EQ(ids({{"productId", add_product("R", category)}}), std::vector<std::int64_t>{});
    // A snake_case key is not the argument: it is ignored.
    EXPECT_EQ(ids({{"product_id", product}}), all);
}

TEST_F(MovementsListTest, RecordsWithEveryKeyInOrder) {
    EXPECT_EQ(list(json::Value::object()).text, "[]");
    add_product("P-1", category);  // product 1
    sign_in();  // user 1
    exec("INSERT INTO suppliers (code, name) VALUES ('S', 'Fournisseur \"A\"')");
    exec("INSERT INTO beneficiaries (code, name) VALUES ('B', 'Service B')");
    exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, movement_date, supplier_id, reference, "
         "user_id, comment, created_at) VALUES (10, 1, 'entree', 2.5, '2026-03-14', 1, 'BL 1', 1, NULL, "
         "'2026-03-14 08:00:00')");
    exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, movement_date, beneficiary_id, motif, "
         "user_id, comment, created_at, cancelled_at) VALUES (11, 1, 'sortie', 2, '2026-03-15', 1, 'Dotation', 1, "
         "'urgent', '2026-03-15 08:00:00', '2026-03-15T10:00:00')");
    EXPECT_EQ(list(json::Value::object()).text,
              "[{\"id\":11,\"product_id\":1,\"product_code\":\"P-1\",\"product_name\":\"P-1\",\"movement_type\":"
              "\"sortie\",\"quantity\":2.0,\"movement_date\":\"2026-03-15\",\"supplier_id\":null,\"supplier_name\":"
              "null,\"reference\":null,\"beneficiary_id\":1,\"beneficiary_name\":\"Service B\",\"motif\":\"Dotation\","
              "\"location_id\":null,\"user_id\":1,\"comment\":\"urgent\",\"created_at\":\"2026-03-15 08:00:00\","
              "\"cancelled_at\":\"2026-03-15T10:00:00\"},"
              "{\"id\":10,\"product_id\":1,\"product_code\":\"P-1\",\"product_name\":\"P-1\",\"movement_type\":"
              "\"entree\",\"quantity\":2.5,\"movement_date\":\"2026-03-14\",\"supplier_id\":1,\"supplier_name\":"
              "\"Fournisseur \\\"A\\\"\",\"reference\":\"BL 1\",\"beneficiary_id\":null,\"beneficiary_name\":null,"
              "\"motif\":null,\"location_id\":null,\"user_id\":1,\"comment\":null,\"created_at\":"
              "\"2026-03-14 08:00:00\",\"cancelled_at\":null}]");
}

TEST_F(MovementsListTest, ArgumentsOfTheWrongType) {
    struct Case {
        const char* name;
        json::Value args;
        const char* expected;
    };
    const Case cases[] = {
        {"limit as text", {{"limit", "10"}},
         "invalid args `limit` for command `movements_list`: invalid type: string \"10\", expected i64"},
        {"limit as a real", {{"limit", 10.0}},
         "invalid args `limit` for command `movements_list`: invalid type: floating point `10.0`, expected i64"},
        {"product id out of range", {{"productId", std::numeric_limits<std::uint64_t>::max()}},
         "invalid args `productId` for command `movements_list`: invalid value: integer `18446744073709551615`, "
         "expected i64"},
    };
    for (const auto& c : cases) {
        const Reply r = list(c.args);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.text, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tovalin::commands
