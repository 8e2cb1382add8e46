/*
 * Checks which movements movements_list returns, in what order, and how it writes and refuses.
 * Calls go through run_command with a JSON argument object, so the camelCase keys, the defaults
 * and the error texts are tested along with the query. The larger ledgers are filled by recursive
 * SQL inserts into a fresh table, which makes ids predictable; the cases then compare counts or
 * ids worked out from the insert formula, or in the largest ledger from a plain SQL statement.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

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
        // A failed reply is replaced by an empty array, which keeps the loop from parsing an error
        // text.
        for (const auto& m : json::Value::parse(r.ok ? r.text : "[]")) out.push_back(m["id"].get<std::int64_t>());
        return out;
    }

    const std::int64_t category = add_category("C");
};

TEST_F(MovementsListTest, LimitRule) {
    const auto product = add_product("P", category);
    sign_in();  // user 1
    // One row for each number from 1 to 600. That is above both the default of 100 and the ceiling
    // of 500, so a default, a capped and an unbounded reply have different sizes.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
         "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id) "
         "SELECT " + std::to_string(product) + ", 'entree', 1, '2026-03-14', 1 FROM n");
    struct Case {
        const char* name;
        json::Value args;
        std::size_t expected;
    };
    // Absent and null mean 100, values from 0 to 500 are taken as they are, larger ones are cut to
    // 500, and a negative one removes the ceiling.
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
    // With these dates a sort on movement_date would put this row first; the expected order has it
    // last.
    exec("UPDATE stock_movements SET movement_date = '2026-03-30' WHERE id = " + std::to_string(older));

    // Recorded on the 12th, the 11th twice and the 10th. The two of the same second are ordered by
    // id, higher first.
    const std::vector<std::int64_t> all{newer, same_second_b, same_second_a, older};
    EXPECT_EQ(ids(json::Value::object()), all);
    EXPECT_EQ(ids({{"productId", product}}), (std::vector<std::int64_t>{newer, older}));
    EXPECT_EQ(ids({{"productId", 999}}), std::vector<std::int64_t>{});
    EXPECT_EQ(ids({{"productId", add_product("R", category)}}), std::vector<std::int64_t>{});
    // A snake_case key is not the argument: it is ignored.
    EXPECT_EQ(ids({{"product_id", product}}), all);
}

// A period and a type narrow the list before its limit: the 50 latest of a day are that day's,
// however many later movements were recorded on other days.
TEST_F(MovementsListTest, PeriodAndTypeNarrowBeforeTheLimit) {
    const auto product = add_product("P", category);
    const auto other = add_product("Q", category);
    sign_in();  // user 1
    // 60 movements dated 2026-03-10 (even ids entries), then 200 later ones dated the 11th to the 20th.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
         "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id, created_at) "
         "SELECT " + std::to_string(product) + ", CASE WHEN i % 2 = 0 THEN 'entree' ELSE 'sortie' END, 1, "
         "'2026-03-10', 1, datetime('2026-03-10 08:00:00', '+' || i || ' seconds') FROM n");
    // These get ids 61 to 260, twenty to each day from the 11th to the 20th. i = 199 falls on the
    // 20th and is id 259; i = 200 falls on the 11th and is id 260. The recording times rise with i
    // and start a day after the first batch, so the highest id is the newest.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
         "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id, created_at) "
         "SELECT " + std::to_string(other) + ", 'entree', 1, printf('2026-03-%02d', 11 + i % 10), 1, "
         "datetime('2026-03-11 08:00:00', '+' || i || ' seconds') FROM n");
    // Id 7 is odd, so it is an exit of the 10th. Moving it leaves 59 movements to the first
    // product and gives the other a single exit.
    exec("UPDATE stock_movements SET product_id = " + std::to_string(other) + " WHERE id = 7");
    struct Case {
        const char* name;
        json::Value args;
        std::size_t expected;
        std::int64_t newest;  // the first id of the reply
    };
    // Cutting to 50 before filtering would leave ids 211 to 260, none of them from the 10th, and
    // the "one day" case would get an empty reply. Exits of the 10th are the odd ids, 30 with 59
    // the newest; entries are the 30 even ones plus the 200 later ones, 230 in all. An unknown
    // type or a reversed period matches nothing and is not an error.
    const Case cases[] = {
        {"no filter: the latest of all", {{"limit", 50}}, 50, 260},
        {"one day", {{"fromDate", "2026-03-10"}, {"toDate", "2026-03-10"}, {"limit", 50}}, 50, 60},
        {"one day, all of it", {{"fromDate", "2026-03-10"}, {"toDate", "2026-03-10"}, {"limit", 500}}, 60, 60},
        {"from only", {{"fromDate", "2026-03-20"}, {"limit", 500}}, 20, 259},
        {"to only", {{"toDate", "2026-03-10"}, {"limit", 500}}, 60, 60},
        {"from after to", {{"fromDate", "2026-03-12"}, {"toDate", "2026-03-11"}, {"limit", 500}}, 0, 0},
        {"exits of the day", {{"fromDate", "2026-03-10"}, {"toDate", "2026-03-10"}, {"movementType", "sortie"},
                              {"limit", 500}}, 30, 59},
        {"entries only", {{"movementType", "entree"}, {"limit", 500}}, 230, 260},
        {"an unknown type", {{"movementType", "transfert"}}, 0, 0},
        {"the product in its period", {{"productId", product}, {"fromDate", "2026-03-10"}, {"limit", 500}}, 59, 60},
        {"the other product's exits of the 10th",
         {{"productId", other}, {"toDate", "2026-03-10"}, {"movementType", "sortie"}}, 1, 7},
        {"null filters are none", {{"fromDate", nullptr}, {"toDate", nullptr}, {"movementType", nullptr},
                                   {"limit", 50}}, 50, 260},
    };
    for (const auto& c : cases) {
        const auto got = ids(c.args);
        EXPECT_EQ(got.size(), c.expected) << c.name;
        // front() needs an element; the 0 given as newest in the empty cases is never compared.
        if (!got.empty()) {
            EXPECT_EQ(got.front(), c.newest) << c.name;
        }
    }
    // Newest recorded first within the period too.
    const auto day = ids({{"fromDate", "2026-03-10"}, {"toDate", "2026-03-10"}, {"limit", 3}});
    EXPECT_EQ(day, (std::vector<std::int64_t>{60, 59, 58}));
}

// Past ten thousand movements a narrowed list is looked for among the newest first: whether its
// movements are all there, partly or not at all, the answer is the ledger's own newest that
// qualify, as the plain statement gives them.
TEST_F(MovementsListTest, ALargeLedgerGivesTheSameNewestWhereverTheyLie) {
    const auto product = add_product("P", category);
    // In the insert below i / 100 is the day, counted from 0 on 2026-01-01, so i = 11900 to 11999
    // fall on 2026-04-30. The newest ten thousand start at i = 2000, the first movement of
    // 2026-01-21.
    sign_in();  // user 1
    // 12,000 movements, two a second (ties broken by id), dated 100 a day over 120 days from
    // 2026-01-01, an exit every third.
    exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 11999) "
         "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id, created_at) "
         "SELECT " + std::to_string(product) + ", CASE WHEN i % 3 = 0 THEN 'sortie' ELSE 'entree' END, 1, "
         "date('2026-01-01', '+' || (i / 100) || ' days'), 1, "
         "datetime('2026-01-01 00:00:00', '+' || (i / 2) || ' seconds') FROM n");
    struct Case {
        const char* name;
        json::Value args;
        // Says in SQL what `args` says in JSON; the two must be changed together.
        const char* where;
    };
    // The cases differ in where their rows lie. The exits of the last day are 33, fewer than the
    // 50 asked for; the day long ago is i = 900 to 999, wholly outside the newest ten thousand.
    // The period from the 20th to the 22nd of January has 300 rows, 200 of them inside that range
    // and 100 older, and asks for 500, so a reply made from the newest alone would be short.
    const Case cases[] = {
        {"the last days, in the newest", {{"fromDate", "2026-04-25"}, {"limit", 50}}, "movement_date >= '2026-04-25'"},
        {"the exits of the last day", {{"fromDate", "2026-04-30"}, {"toDate", "2026-04-30"}, {"movementType", "sortie"},
                                       {"limit", 50}}, "movement_date = '2026-04-30' AND movement_type = 'sortie'"},
        {"exits only", {{"movementType", "sortie"}, {"limit", 500}}, "movement_type = 'sortie'"},
        {"a day long ago", {{"fromDate", "2026-01-10"}, {"toDate", "2026-01-10"}, {"limit", 50}},
         "movement_date = '2026-01-10'"},
        {"up to a day long ago", {{"toDate", "2026-01-10"}, {"limit", 50}}, "movement_date <= '2026-01-10'"},
        {"a period across the newest's edge, more than they hold",
         {{"fromDate", "2026-01-20"}, {"toDate", "2026-01-22"}, {"limit", 500}},
         "movement_date BETWEEN '2026-01-20' AND '2026-01-22'"},
        {"no bound", {{"fromDate", "2026-01-02"}, {"toDate", "2026-01-02"}, {"limit", -1}},
         "movement_date = '2026-01-02'"},
        {"none asked", {{"movementType", "sortie"}, {"limit", 0}}, "0"},
        {"a day with none", {{"fromDate", "2027-01-01"}, {"limit", 50}}, "movement_date >= '2027-01-01'"},
    };
    for (const auto& c : cases) {
        // Every case here gives a limit. The same number goes into the SQL, where SQLite reads a
        // negative LIMIT as no bound and 0 as no rows.
        const std::int64_t limit = c.args["limit"].get<std::int64_t>();
        // The plain statement's answer, read with no index at all.
        std::stringstream listed(scalar("SELECT group_concat(id) FROM (SELECT id FROM stock_movements NOT INDEXED WHERE " +
                                        std::string(c.where) + " ORDER BY created_at DESC, id DESC LIMIT " +
                                        std::to_string(limit) + ")"));
        std::vector<std::int64_t> expected;
        for (std::string id; std::getline(listed, id, ',');) expected.push_back(std::stoll(id));
        EXPECT_EQ(ids(c.args), expected) << c.name;
        // Just two cases may expect nothing. For the others an empty expectation means the data or
        // the condition is off, and comparing two empty lists would then prove nothing.
        EXPECT_EQ(expected.empty(), c.where == std::string("0") || (c.args.contains("fromDate") &&
                                                                         c.args["fromDate"] == "2027-01-01")) << c.name << ": what the case shows";
    }
}

TEST_F(MovementsListTest, RecordsWithEveryKeyInOrder) {
    EXPECT_EQ(list(json::Value::object()).text, "[]");
    add_product("P-1", category);  // product 1
    sign_in();  // user 1
    exec("INSERT INTO suppliers (code, name) VALUES ('S', 'Fournisseur \"A\"')");
    exec("INSERT INTO beneficiaries (code, name) VALUES ('B', 'Service B')");
    // This entry has a supplier and a reference but no beneficiary or reason; the exit after it is
    // the reverse and is cancelled, so between them the optional columns other than the location
    // appear both filled and null.
    exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, movement_date, supplier_id, reference, "
         "user_id, comment, created_at) VALUES (10, 1, 'entree', 2.5, '2026-03-14', 1, 'BL 1', 1, NULL, "
         "'2026-03-14 08:00:00')");
    exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, movement_date, beneficiary_id, motif, "
         "user_id, comment, created_at, cancelled_at) VALUES (11, 1, 'sortie', 2, '2026-03-15', 1, 'Dotation', 1, "
         "'urgent', '2026-03-15 08:00:00', '2026-03-15T10:00:00')");
    // Comparing the raw text, not parsed JSON, also fixes the order of the keys, the nulls written
    // out, the quantity 2 shown as 2.0 and the escaped quotes in the supplier's name. Id 11 comes
    // first because it was recorded a day later.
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
    // A value has to have the right JSON type, with no conversion: 10.0 is refused although it is
    // whole, and a list is refused although its one element is a valid type. The unsigned maximum
    // is an integer but too large for i64, so its text says invalid value, not invalid type.
    const Case cases[] = {
        {"limit as text", {{"limit", "10"}},
         "invalid args `limit` for command `movements_list`: invalid type: string \"10\", expected i64"},
        {"limit as a real", {{"limit", 10.0}},
         "invalid args `limit` for command `movements_list`: invalid type: floating point `10.0`, expected i64"},
        {"product id out of range", {{"productId", std::numeric_limits<std::uint64_t>::max()}},
         "invalid args `productId` for command `movements_list`: invalid value: integer `18446744073709551615`, "
         "expected i64"},
        {"a date as a number", {{"fromDate", 20260310}},
         "invalid args `fromDate` for command `movements_list`: invalid type: integer `20260310`, expected a string"},
        {"a type as a list", {{"movementType", json::Value::array({"entree"})}},
         "invalid args `movementType` for command `movements_list`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) {
        const Reply r = list(c.args);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.text, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tovalin::commands
