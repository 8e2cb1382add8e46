/*
 * Runs exits and cancels of stock from many threads at once against one database and checks that
 * competing calls cannot both win. Each test hands a command to run_together, compares the tally
 * of reply texts with an exact map, so one stray error text fails it, and then reads the stored
 * rows back through SQL. The last step takes the idle connections out of the pool to see whether a
 * call left a transaction open.
 */
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <thread>
#include <vector>

#include "commands/helpers/stock.hpp"
#include "commands/movements/commands.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

class MovementConcurrencyTest : public testing::DatabaseTest {
protected:
    // Runs `count` copies of `call` on their own threads, released together; answers how many times
    // each reply came (a success counts under "ok").
    template <typename Call>
    std::map<std::string, int> run_together(int count, Call call) {
        // Sized before the threads start, so each thread writes its own element without a lock and
        // nothing is reallocated.
        std::vector<std::string> replies(static_cast<std::size_t>(count));
        std::latch start(count);
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            // `i` is copied because the loop goes on changing it; the rest is held by reference,
            // which the join below keeps alive long enough.
            threads.emplace_back([&, i] {
                // The latch opens when `count` threads have arrived, so it must match the number
                // of threads started.
                start.arrive_and_wait();
                CommandResult r = call();
                replies[static_cast<std::size_t>(i)] = r ? "ok" : r.error_text();
            });
        }
        for (auto& t : threads) t.join();
        std::map<std::string, int> tally;
        for (const auto& r : replies) ++tally[r];
        return tally;
    }

    // Every connection the pool holds is idle and outside any transaction.
    void expect_no_open_transaction() {
        std::vector<db::Lease> leases;
        // The leases are kept, so each turn lowers the idle count and looks at another connection.
        while (pool().idle_connections() > 0) {
            auto lease = pool().acquire();
            ASSERT_TRUE(lease.ok());
            EXPECT_FALSE((*lease)->in_transaction());
            leases.push_back(std::move(*lease));
        }
        // A lease that a finished call still held would make this count fall short.
        EXPECT_EQ(leases.size(), pool().open_connections());
    }

    double stock(std::int64_t product) {
        auto lease = pool().acquire();
        return *product_stock(**lease, product);
    }

    const std::string token = sign_in();
    const std::int64_t category = add_category("C");
    const std::int64_t product = add_product("P", category);
    const std::int64_t beneficiary = [this] {
        exec("INSERT INTO beneficiaries (code, name) VALUES ('B', 'B')");
        return std::stoll(scalar("SELECT id FROM beneficiaries"));
    }();
    MovementSortie exit_of(std::int64_t product_id, double quantity) {
        return {token, product_id, quantity, "2026-03-14", beneficiary, "Dotation", std::nullopt, std::nullopt};
    }
};

// Repeated on fresh products, since one round may by chance not interleave the competing exits.
TEST_F(MovementConcurrencyTest, EightExitsOfSixOnTenGiveOneExit) {
    // The winner takes 6 of 10. The seven others read 4, not 10, so their check came after the
    // winner's write.
    const std::map<std::string, int> expected{{"ok", 1}, {"Stock insuffisant. Disponible : 4, demandé : 6.", 7}};
    for (int round = 0; round < 20; ++round) {
        const auto product = add_product("R" + std::to_string(round), category);
        add_movement(product, "entree", 10);
        const auto tally = run_together(8, [&] { return movement_sortie(env, exit_of(product, 6)); });
        EXPECT_EQ(tally, expected) << "round " << round;
        EXPECT_EQ(stock(product), 4.0) << "round " << round;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE action = 'movement_sortie'"), "20");
    expect_no_open_transaction();
}

TEST_F(MovementConcurrencyTest, HundredExitsOfOneOnFiftyGiveFiftyExits) {
    add_movement(product, "entree", 50);
    const auto tally = run_together(100, [&] { return movement_sortie(env, exit_of(product, 1)); });
    // Fifty units serve fifty threads; a losing thread must see 0, since it can lose only once all
    // are gone.
    const std::map<std::string, int> expected{{"ok", 50}, {"Stock insuffisant. Disponible : 0, demandé : 1.", 50}};
    EXPECT_EQ(tally, expected);
    EXPECT_EQ(stock(product), 0.0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM stock_movements WHERE movement_type = 'sortie'"), "50");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE action = 'movement_sortie'"), "50");
    expect_no_open_transaction();
}

TEST_F(MovementConcurrencyTest, ConcurrentCancelsOfOneMovementGiveOneSuccess) {
    const auto movement = add_movement(product, "entree", 10);
    const auto tally = run_together(8, [&] { return movement_invalidate(env, {token, movement}); });
    const std::map<std::string, int> expected{{"ok", 1}, {"Mouvement introuvable ou déjà annulé.", 7}};
    EXPECT_EQ(tally, expected);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE action = 'movement_invalidate'"), "1");
    expect_no_open_transaction();
}

}  // namespace
}  // namespace tovalin::commands
