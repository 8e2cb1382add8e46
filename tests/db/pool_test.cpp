/*
 * Drives the connection pool and the typed reads on temporary database files: limits and waiting
 * order, the state and age of returned connections, the turn to write, and the stored types that
 * each read accepts. A lease gives its connection back when it is destroyed, so the inner blocks
 * and the optionals decide when that happens. Threads are put in order by watching the pool's own
 * counts of waiters, and the tests of age replace its clock instead of sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "db/pool.hpp"
#include "db/query.hpp"
#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

std::shared_ptr<db::Pool> open_pool(const TempFolder& folder, db::Pool::Options options) {
    auto pool = db::Pool::open(folder.path() / "stock.db", options);
    EXPECT_TRUE(pool.ok());
    return *pool;
}

// Waits until `count()` reaches `expected`, however slowly the machine runs the other threads;
// false past a minute.
bool reaches(const std::function<std::size_t()>& count, std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    // Waits for the exact number, not for at least that many. This works because the callers hold
    // what the waiters want, so the count cannot fall again before it is seen.
    while (count() != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Pool, TimesOutWithItsTextWhenEveryConnectionIsTaken) {
    TempFolder folder;
    auto pool = open_pool(folder, {.max_connections = 2, .acquire_timeout = 50ms});
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a.ok() && b.ok());
    // Both leases are still held, so this call waits out the 50 ms and fails; the count below
    // shows that it opened no third connection.
    auto c = pool->acquire();
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error_text(), "pool timed out while waiting for an open connection");
    EXPECT_EQ(pool->open_connections(), 2u);
}

TEST(Pool, WaitersAreServedInTheOrderTheyAsked) {
    TempFolder folder;
    auto pool = open_pool(folder, {.max_connections = 1, .acquire_timeout = 10s});
    // The optional lets the only connection be given back at a chosen moment, once all five
    // threads are queued.
    auto held = std::make_optional(*pool->acquire());
    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.emplace_back([&, i] {
            auto lease = pool->acquire();
            ASSERT_TRUE(lease.ok());
            // The lease is still held while the number is recorded, since locals are destroyed in
            // reverse order and the lock goes first. With a single connection the recorded order
            // is therefore the order of service.
            std::lock_guard lock(order_mutex);
            order.push_back(i);
        });
        // Each waiter is in the queue before the next one asks.
        EXPECT_TRUE(reaches([&] { return pool->waiting_for_connection(); }, i + 1u)) << "waiter " << i;
    }
    held.reset();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Pool, ForeignKeysAreEnforcedOnEveryConnection) {
    TempFolder folder;
    auto pool = open_pool(folder, {});
    {
        auto lease = pool->acquire();
        ASSERT_TRUE((*lease)->execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)").ok());
        ASSERT_TRUE((*lease)->execute("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id))").ok());
    }
    // SQLite keeps the foreign key setting per connection, not in the file. Holding all ten leases
    // forces ten different connections; giving each back would test the same one again and again.
    std::vector<db::Lease> leases;
    for (int i = 0; i < 10; ++i) {
        auto lease = pool->acquire();
        ASSERT_TRUE(lease.ok());
        auto r = db::execute(**lease, "INSERT INTO child (parent_id) VALUES (?1)", std::int64_t{42});
        ASSERT_FALSE(r.ok()) << "connection " << i;
        // 787 is the extended code: 19 for a constraint, plus 3 * 256 for the foreign key kind.
        EXPECT_EQ(r.error_text(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
        leases.push_back(std::move(*lease));
    }
    EXPECT_EQ(pool->open_connections(), 10u);
}

TEST(Pool, ConnectionReturnedInsideATransactionIsRolledBack) {
    TempFolder folder;
    auto pool = open_pool(folder, {.max_connections = 1});
    {
        auto lease = pool->acquire();
        // Runs before BEGIN and so commits by itself. The table survives the rollback, and the
        // count below can read 0 instead of failing for want of a table.
        ASSERT_TRUE((*lease)->execute("CREATE TABLE t (a INTEGER)").ok());
        ASSERT_TRUE((*lease)->execute("BEGIN IMMEDIATE").ok());
        ASSERT_TRUE((*lease)->execute("INSERT INTO t VALUES (1)").ok());
    }
    auto lease = pool->acquire();
    EXPECT_FALSE((*lease)->in_transaction());
    auto rows = db::fetch_one(**lease, "SELECT COUNT(*) FROM t", [](const db::Statement& s) { return s.int64(0); });
    EXPECT_EQ(*rows, 0);
}

TEST(Pool, StatementLeftMidRowIsResetAndHoldsNoLock) {
    TempFolder folder;
    auto pool = open_pool(folder, {.max_connections = 2});
    ASSERT_TRUE(db::execute(*pool, "CREATE TABLE t (a INTEGER)").ok());
    ASSERT_TRUE(db::execute(*pool, "INSERT INTO t VALUES (1), (2)").ok());
    {
        auto lease = pool->acquire();
        auto statement = (*lease)->prepare("SELECT a FROM t");
        // A statement stopped between rows keeps its read lock until it is finished or reset, and
        // that lock would stand in the way of another connection's write.
        ASSERT_TRUE(statement->step().ok());  // one row read, one left
    }
    auto other = pool->acquire();
    auto lease = pool->acquire();
    EXPECT_TRUE(db::execute(**other, "INSERT INTO t VALUES (3)").ok());
}

TEST(Pool, IdleAndOldConnectionsAreClosed) {
    TempFolder folder;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds elapsed{0};
    // The clock reads elapsed by reference at each call, so changing that variable ages the
    // connections at once.
    auto pool = open_pool(folder, {.idle_timeout = 30ms, .clock = [&] { return start + elapsed; }});
    // Opening the pool has already opened one connection, which waits idle.
    EXPECT_EQ(pool->idle_connections(), 1u);
    // Exactly the timeout, not past it: a connection idle for 30 ms is already too old to be
    // handed out.
    elapsed = 30ms;
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    // The stale one closed, a new one opened.
    EXPECT_EQ((*lease)->opened_at(), start + 30ms);
    EXPECT_EQ(pool->open_connections(), 1u);
}

// Each typed read takes only the stored types that fit it; an integer fits a real read (a SUM may
// give one) and a text read (a count has one exact text).
TEST(Query, ReadsTakeOnlyTheStoredTypesThatFit) {
    TempFolder folder;
    auto pool = open_pool(folder, {});
    enum class Read { int64, real, text, optional_int64, optional_real, optional_text };
    struct Case {
        const char* value;  // an SQL expression
        Read read;
        std::string expected;  // the value read, "null", or the failure text
    };
    const std::string column = "error occurred while decoding column 0: ";
    const Case cases[] = {
        {"7", Read::int64, "7"},
        {"7", Read::real, "7.000000"},
        {"2.5", Read::real, "2.500000"},
        {"'abc'", Read::text, "abc"},
        {"NULL", Read::optional_int64, "null"},
        {"NULL", Read::optional_real, "null"},
        {"NULL", Read::optional_text, "null"},
        {"NULL", Read::int64, column + "unexpected null; expected INTEGER"},
        {"NULL", Read::real, column + "unexpected null; expected REAL"},
        {"NULL", Read::text, column + "unexpected null; expected TEXT"},
        {"2.5", Read::int64, column + "mismatched types; expected INTEGER, found REAL"},
        {"'7'", Read::int64, column + "mismatched types; expected INTEGER, found TEXT"},
        {"'abc'", Read::real, column + "mismatched types; expected REAL, found TEXT"},
        {"X'41'", Read::text, column + "mismatched types; expected TEXT, found BLOB"},
        {"7", Read::text, "7"},
        {"2.5", Read::text, column + "mismatched types; expected TEXT, found REAL"},
        {"'abc'", Read::optional_int64, column + "mismatched types; expected INTEGER, found TEXT"},
        {"X'00'", Read::optional_real, column + "mismatched types; expected REAL, found BLOB"},
        {"1.5", Read::optional_text, column + "mismatched types; expected TEXT, found REAL"},
    };
    // Turns each kind of result into text, so that one expected string serves all cases.
    // std::to_string writes six decimals, hence "7.000000" for 7 read as a real. The string types
    // are sorted out first because std::to_string does not take them; what reaches the last branch
    // is an optional number.
    auto shown = [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) return value;
        else if constexpr (std::is_same_v<T, std::optional<std::string>>) return value ? *value : "null";
        else if constexpr (std::is_arithmetic_v<T>) return std::to_string(value);
        else return value ? std::to_string(*value) : "null";
    };
    for (const auto& c : cases) {
        // The value is put into the SQL text rather than bound, so that SQLite gives each literal
        // its own type: 7 is INTEGER, '7' TEXT, X'41' BLOB.
        auto r = db::fetch_one(*pool, std::string("SELECT ") + c.value, [&](const db::Statement& s) {
            switch (c.read) {
                case Read::int64: return shown(s.int64(0));
                case Read::real: return shown(s.real(0));
                case Read::text: return shown(s.text(0));
                case Read::optional_int64: return shown(s.optional_int64(0));
                case Read::optional_real: return shown(s.optional_real(0));
                case Read::optional_text: return shown(s.optional_text(0));
            }
            // Each enumerator returns above; this covers the path past the switch, with the same
            // return type as the cases.
            return std::string();
        });
        EXPECT_EQ(r ? *r : r.error_text(), c.expected) << c.value << " read " << static_cast<int>(c.read);
    }
}

TEST(Query, AMisfitInAnyRowFailsTheWholeListAndIsNamedByItsColumn) {
    TempFolder folder;
    auto pool = open_pool(folder, {});
    ASSERT_TRUE(db::execute(*pool, "CREATE TABLE t (a INTEGER, b INTEGER, c TEXT)").ok());
    // Only b in the second row misfits: the TEXT column stores 5.5 as the text '5.5'. The first
    // row reads well, yet the result is a failure and not a shorter list.
    ASSERT_TRUE(db::execute(*pool, "INSERT INTO t VALUES (1, 2, 'x'), (3, NULL, 5.5), (4, 5, 'z')").ok());
    const std::string sql = "SELECT a, b, c FROM t ORDER BY a";
    auto read = [](const db::Statement& s) { return std::to_string(s.int64(0) + s.int64(1)) + s.text(2); };
    auto rows = db::fetch_all(*pool, sql, read);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error_text(), "error occurred while decoding column 1: unexpected null; expected INTEGER");
    // The same cached statement reads sound rows afterwards.
    ASSERT_TRUE(db::execute(*pool, "UPDATE t SET b = 0, c = 'y' WHERE a = 3").ok());
    rows = db::fetch_all(*pool, sql, read);
    ASSERT_TRUE(rows.ok()) << rows.error_text();
    // Each string is a + b followed by c: 1 + 2 and x, 3 + 0 and y, 4 + 5 and z.
    EXPECT_EQ(*rows, (std::vector<std::string>{"3x", "3y", "9z"}));
}

TEST(Pool, NeverHandsOutAConnectionPastItsLife) {
    TempFolder folder;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::minutes elapsed{0};
    auto pool = open_pool(folder, {.clock = [&] { return start + elapsed; }});
    // Borrows a connection, gives it back at once and returns its opening time, which tells by the
    // test's clock whether it is still the same one.
    const auto born = [&] {
        auto lease = pool->acquire_write();
        EXPECT_TRUE(lease.ok());
        return lease ? (*lease)->opened_at() : std::chrono::steady_clock::time_point();
    };
    // In use every few minutes, the connection is never idle for long, yet its life ends at 30.
    for (int minute = 0; minute < 30; minute += 7) {
        // The loop stops at minute 28, two minutes short of the end of the connection's life.
        elapsed = std::chrono::minutes(minute);
        EXPECT_EQ(born(), start) << "minute " << minute;
    }
    // The connection has been idle for only two minutes but is exactly 30 minutes old, and that
    // age already counts as the end.
    elapsed = 30min;
    EXPECT_EQ(born(), start + 30min);
    EXPECT_EQ(pool->open_connections(), 1u);

    // One on loan when its life ends is closed when it comes back, not kept idle.
    {
        // Lent at minute 30, when it was opened, and returned at minute 60, again at exactly 30
        // minutes of age.
        auto lease = pool->acquire();
        elapsed = 60min;
    }
    EXPECT_EQ(pool->open_connections(), 0u);
    EXPECT_EQ(born(), start + 60min);
}

TEST(Pool, IdleConnectionIsTestedBeforeItIsHandedOut) {
    TempFolder folder;
    auto pool = open_pool(folder, {});
    {
        auto lease = pool->acquire();
        // From now on every statement of this connection is interrupted.
        sqlite3_progress_handler((*lease)->handle(), 1, [](void*) { return 1; }, nullptr);
    }
    // The handler set above returns non-zero, which makes SQLite interrupt the statement. The pool
    // must still hand over a connection that works, and the count of 1 shows that no second one is
    // left open beside it.
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    EXPECT_TRUE((*lease)->execute("SELECT 1").ok());
    EXPECT_EQ(pool->open_connections(), 1u);
}

TEST(Pool, WriteTurnsAreTakenOneAtATimeInTheOrderAsked) {
    TempFolder folder;
    auto pool = open_pool(folder, {.max_connections = 3, .acquire_timeout = 10s});
    // Holds the turn to write while the five writers below line up behind it.
    auto held = std::make_optional(*pool->acquire_write());
    // Readers are not held up by the turn.
    std::vector<db::Lease> readers;
    // Together with the held writer these take all three connections.
    for (int i = 0; i < 2; ++i) readers.push_back(*pool->acquire());

    std::mutex order_mutex;
    std::vector<int> order;
    std::atomic<int> writing{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 5; ++i) {
        writers.emplace_back([&, i] {
            auto lease = pool->acquire_write();
            ASSERT_TRUE(lease.ok()) << lease.error_text();
            // A count above 1 means that another writer holds its lease at this moment.
            if (++writing > 1) overlapped = true;
            {
                std::lock_guard lock(order_mutex);
                order.push_back(i);
            }
            // Held a moment, so that a writer let in beside it would be seen.
            std::this_thread::sleep_for(5ms);
            // Lowered while the lease is still held. If the lease went first, the next writer
            // could raise the count too early and look like an overlap.
            --writing;
        });
        EXPECT_TRUE(reaches([&] { return pool->waiting_for_write_turn(); }, i + 1u)) << "writer " << i;
    }
    // The turn's holder waits for a connection like anyone; the readers give theirs back.
    readers.clear();
    // Gives back the turn as well as the connection, so the first writer in the queue can start.
    held.reset();
    for (auto& t : writers) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(overlapped);
}

TEST(Pool, WriterThatWaitsPastThePoolWaitFailsWithItsText) {
    TempFolder folder;
    auto pool = open_pool(folder, {.acquire_timeout = 50ms});
    {
        auto held = pool->acquire_write();
        ASSERT_TRUE(held.ok());
        // Connections are still to be had here; what runs out is the wait for the turn, and the
        // error text says so.
        auto late = pool->acquire_write();
        ASSERT_FALSE(late.ok());
        EXPECT_EQ(late.error_text(), "pool timed out while waiting for its turn to write");
        // A plain acquire needs no turn and succeeds while the writer is active.
        EXPECT_TRUE(pool->acquire().ok());
    }
    EXPECT_TRUE(pool->acquire_write().ok());  // the turn came back with the lease
}

TEST(CompensatedSum, TenTimesOneTenthIsOne) {
    TempFolder folder;
    auto pool = open_pool(folder, {});
    ASSERT_TRUE(db::execute(*pool, "CREATE TABLE q (v REAL)").ok());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(db::execute(*pool, "INSERT INTO q VALUES (0.1)").ok());
    auto sum = db::fetch_one(*pool, "SELECT SUM(v) FROM q", [](const db::Statement& s) { return s.real(0); });
    ASSERT_TRUE(sum.ok());
    // 0.1 has no exact binary form, and adding it ten times in plain double arithmetic gives
    // 0.9999999999999999. The exact comparison with 1.0 therefore holds only if the sum makes up
    // for rounding.
    EXPECT_EQ(*sum, 1.0);

    // WHERE 0 leaves no rows, and SUM must then be NULL, not 0.
    auto none = db::fetch_one(*pool, "SELECT SUM(v) IS NULL FROM q WHERE 0", [](const db::Statement& s) { return s.int64(0); });
    EXPECT_EQ(*none, 1);
    auto ints = db::fetch_one(*pool, "SELECT typeof(SUM(x)) || ':' || SUM(x) FROM (SELECT 2 AS x UNION ALL SELECT 3)",
                              [](const db::Statement& s) { return s.text(0); });
    // A sum of integers keeps the integer type, so an int64 read fits it.
    EXPECT_EQ(*ints, "integer:5");
}

}  // namespace
}  // namespace tovalin
