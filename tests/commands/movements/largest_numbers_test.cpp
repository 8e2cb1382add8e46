/*
 * Sends quantities and stock minimums at the edges of the double range through entry, exit,
 * product and dashboard commands, and checks both the refusals and the arithmetic on what was
 * accepted. One test works on one database in three stages: a table of calls made as JSON through
 * run_command, then records built in memory and passed straight to the commands, then a reading
 * back of lists and alerts. The stages depend on each other, since the last figures are sums of
 * what the first stage stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/dashboard/commands.hpp"
#include "commands/movements/commands.hpp"
#include "commands/products/products.hpp"
#include "commands/registry.hpp"
#include "db/stored_values.hpp"
#include "lib/dispatcher.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr const char* kTooLarge = "La quantité est trop grande.";
constexpr const char* kNotPositive = "La quantité doit être strictement positive.";

class LargestNumbersTest : public testing::DatabaseTest {
protected:
    // Runs a command as the dispatcher runs it; the reply's text, or "error: " and its error text.
    std::string call(std::string_view name, const json::Value& args) {
        // The first table entry with this name answers; a name in none of the three tables fails
        // the test and gives an empty text.
        for (const auto& commands : {product_commands(), movement_commands(), dashboard_commands()})
            for (const auto& command : commands)
                if (command.name == name) {
                    // Going through run_command puts argument reading under test too, which is
                    // where an infinite quantity or minimum in the table is stopped.
                    const Reply r = run_command(command, env, args, nullptr);
                    return r.ok ? r.text : "error: " + r.text;
                }
        ADD_FAILURE() << "no command " << name;
        return "";
    }
    json::Value entry(std::int64_t product, double quantity) const {
        return {{"payload",
                 {{"token", token}, {"product_id", product}, {"quantity", quantity}, {"movement_date", "2026-03-14"}}}};
    }
    // Extends an entry's payload; beneficiary 1 is the row that the test inserts before its first
    // call.
    json::Value exit(std::int64_t product, double quantity) const {
        json::Value args = entry(product, quantity);
        args["payload"]["beneficiary_id"] = 1;
        args["payload"]["motif"] = "Dotation";
        return args;
    }
    json::Value minimum(std::int64_t product, double value) const {
        return {{"payload", {{"token", token}, {"id", product}, {"stock_minimum", value}}}};
    }
    // Movements and audit rows as one text such as "4/6", so a single comparison covers both
    // tables.
    std::string rows() {
        return scalar("SELECT (SELECT COUNT(*) FROM stock_movements) || '/' || (SELECT COUNT(*) FROM audit_logs)");
    }
    static std::string reply(const CommandResult& r) { return r ? json::write(*r) : "error: " + r.error_text(); }

    const std::string token = sign_in();
    const std::int64_t category = add_category("C");
};

// Quantities and minimums at and around the largest finite double, and around the largest quantity
// a movement holds: each is refused with its text and writes nothing, or is stored; and every
// figure that the program sums or compares from them stays a finite number.
TEST_F(LargestNumbersTest, QuantitiesAndMinimumsNearTheLargestDouble) {
    exec("INSERT INTO beneficiaries (code, name) VALUES ('B1', 'Service')");
    const auto ledger = add_product("LEDGER", category);
    const auto high = add_product("HIGH", category);
    const auto low = add_product("LOW", category);
    const double cap = db::kLargestQuantity;
    const std::string too_large = std::string("error: ") + kTooLarge;
    struct Case {
        const char* name;
        const char* command;
        json::Value args;
        std::string expected;  // the reply, or "error: " and the refusal
    };
    // The cases run in order and build on each other: the accepted movements get ids 1 to 4, and
    // the stock of LEDGER goes from 0 to cap, to 2 * cap, then back to cap. Exiting 2 * cap is
    // refused for its size although the stock would cover it. The nextafter values are the
    // neighbouring doubles, so the limit is pinned to accept cap and refuse the next one up.
    const Case cases[] = {
        {"entry of the largest double", "movement_entree", entry(ledger, kMax), too_large},
        {"entry just under it", "movement_entree", entry(ledger, std::nextafter(kMax, 0.0)), too_large},
        {"entry of 1e308", "movement_entree", entry(ledger, 1e308), too_large},
        {"entry just over the largest quantity", "movement_entree", entry(ledger, std::nextafter(cap, kInfinity)),
         too_large},
        {"entry of the largest negative double", "movement_entree", entry(ledger, -kMax),
         std::string("error: ") + kNotPositive},
        {"entry of infinity", "movement_entree", entry(ledger, kInfinity),
         "error: invalid args `payload` for command `movement_entree`: invalid value: floating point `inf`, expected "
         "f64"},
        {"entry of the largest quantity", "movement_entree", entry(ledger, cap), "1"},
        {"a second one on the same product", "movement_entree", entry(ledger, cap), "2"},
        {"exit of the largest double", "movement_sortie", exit(ledger, kMax), too_large},
        {"exit of the whole stock, twice the largest quantity", "movement_sortie", exit(ledger, 2 * cap), too_large},
        {"exit of the largest quantity", "movement_sortie", exit(ledger, cap), "3"},
        {"exit of the smallest double", "movement_sortie", exit(ledger, std::numeric_limits<double>::denorm_min()),
         "4"},
        {"minimum of the largest double", "product_update", minimum(high, kMax), "null"},
        {"minimum of the largest negative double", "product_update", minimum(low, -kMax), "null"},
        {"minimum of minus infinity", "product_update", minimum(low, -kInfinity),
         "error: invalid args `payload` for command `product_update`: invalid value: floating point `-inf`, expected "
         "f64"},
    };
    for (const auto& c : cases) {
        const std::string before = rows();
        const int minimums = std::stoi(scalar("SELECT COUNT(*) FROM audit_logs WHERE action = 'product_update'"));
        EXPECT_EQ(call(c.command, c.args), c.expected) << c.name;
        // An accepted call does write, so the comparison of counts is for refusals.
        if (!c.expected.starts_with("error: ")) continue;
        EXPECT_EQ(rows(), before) << c.name << ": nothing may be written";
        EXPECT_EQ(std::stoi(scalar("SELECT COUNT(*) FROM audit_logs WHERE action = 'product_update'")), minimums)
            << c.name;
    }

    // A record built in memory reaches the command without the reader: the command's own check
    // refuses it before anything is written.
    for (const double value : {kInfinity, -kInfinity, std::numeric_limits<double>::quiet_NaN()}) {
        ProductUpdate update;
        update.token = token;
        update.id = low;
        update.stock_minimum = value;
        EXPECT_EQ(reply(product_update(env, update)), "error: Le stock minimum doit être un nombre fini.") << value;
        // The code NEW is free at each turn because the turn before stored nothing; a later count
        // confirms it.
        ProductCreate create;
        create.token = token;
        create.code = "NEW";
        create.category_id = category;
        create.stock_minimum = value;
        EXPECT_EQ(reply(product_create(env, create)), "error: Le stock minimum doit être un nombre fini.") << value;
        const MovementEntree in{token, ledger, value, "2026-03-14", std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt};
        // Comparisons with NaN are false, so it needs its own test here: NaN and minus infinity
        // get the text for a quantity that is not positive, plus infinity the one for too large.
        EXPECT_EQ(reply(movement_entree(env, in)), std::isnan(value) || value < 0 ? std::string("error: ") + kNotPositive
                                                                                     : too_large)
            << value;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM products WHERE code = 'NEW'"), "0");
    // Four movements were accepted, and the audit log has those four plus the two accepted
    // minimums.
    EXPECT_EQ(rows(), "4/6");

    // Every figure read back is a number: the stock of two entries and two exits, and the minimums
    // at either end of the doubles.
    const json::Value listed = json::Value::parse(call("products_list", json::Value::object()));
    ASSERT_EQ(listed.size(), 3u);
    for (const auto& detail : listed) {
        const std::string code = detail["product"]["code"];
        ASSERT_TRUE(detail["stock"].is_number()) << code;
        ASSERT_TRUE(detail["product"]["stock_minimum"].is_number()) << code;
        const double stock = detail["stock"], minimum = detail["product"]["stock_minimum"];
        // For LEDGER this is cap + cap - cap, less the smallest double, which is far below the
        // rounding step at this size and so leaves exactly cap.
        EXPECT_EQ(stock, code == "LEDGER" ? cap : 0.0) << code;
        EXPECT_EQ(minimum, code == "HIGH" ? kMax : code == "LOW" ? -kMax : 0.0) << code;
    }
    // HIGH alone is listed: its stock of 0 is under the largest double. LOW has 0 against a
    // negative minimum, and LEDGER has cap against 0.
    EXPECT_EQ(call("dashboard_alerts", json::Value::object()),
              R"([{"id":)" + std::to_string(high) + R"(,"code":"HIGH","name":"HIGH","stock":0.0,)"
              R"("stock_minimum":1.7976931348623157e308}])");
    const json::Value movements = json::Value::parse(call("movements_list", json::Value::object()));
    double entries = 0, exits = 0;
    // The conditional yields one of the two variables themselves, so += adds to it.
    for (const auto& m : movements) (m["movement_type"] == "entree" ? entries : exits) += m["quantity"].get<double>();
    EXPECT_EQ(entries, 2 * cap);
    EXPECT_EQ(exits, cap);
}

}  // namespace
}  // namespace tovalin::commands
