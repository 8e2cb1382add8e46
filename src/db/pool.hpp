#pragma once
// The one connection pool to stock.db, shared by every command.
//
// At most 10 connections; a command waits at most 30 s for one, waiting commands being served in
// the order in which they asked; an idle connection is tested before it is handed out, closed
// after 10 minutes, and no connection is handed out past 30 minutes of life. A connection handed
// back inside an open transaction is rolled back before anyone else can use it.
//
// Writers take turns: a write lease holds the pool's one write turn as well as a connection, and
// the turns are given in the order in which they were asked for. The database engine's own busy
// wait serves its waiters in no order and gives up after 5 s, so writers of this process queue
// here instead and never meet each other's locks; readers do not take the turn and stay
// concurrent. A writer takes the turn before its connection and must not hold another lease while
// it waits, so that no two commands can each wait for what the other holds.
//
// Readers and writers still meet in the file's locks: a commit shuts readers out while it writes.
// The engine's busy wait sleeps longer and longer between tries, so under a stream of writes a
// reader could keep missing the moments between commits until its 5 s ran out. Here a statement
// that finds the file locked waits at most the same 5 s, but is woken as soon as a lease of this
// process comes back (and looks again every millisecond, for other processes), and the next
// writer lets such readers in first.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tovalin::db {

class Pool;

// A connection on loan from the pool; it goes back when the lease leaves scope, and so does the
// write turn of a write lease, after the connection.
class Lease {
public:
    Lease(Lease&& other) noexcept
        : pool_(std::move(other.pool_)), connection_(std::move(other.connection_)), write_turn_(other.write_turn_) {
        other.write_turn_ = false;
    }
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

private:
    friend class Pool;
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> connection_;
    bool write_turn_ = false;
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::size_t max_connections = 10;
        std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
        std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
        std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
        // How long a statement waits for a lock that another connection holds.
        std::chrono::milliseconds busy_timeout = std::chrono::seconds(5);
        // The clock of the connections' life and idle time (waits always use the real one).
        std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    };

    // Opens one connection at once, which proves that the file opens (creating it when missing),
    // and keeps it idle.
    static Result<std::shared_ptr<Pool>> open(const std::filesystem::path& file, Options options);
    static Result<std::shared_ptr<Pool>> open(const std::filesystem::path& file) { return open(file, Options{}); }

    // A connection for reading, or for a write that some other means keeps in order.
    Result<Lease> acquire();
    // The write turn, then a connection: for every statement or transaction that writes. Turn and
    // connection together are waited for at most the pool's wait.
    Result<Lease> acquire_write();

    const std::filesystem::path& file() const { return file_; }
    std::size_t open_connections() const;
    std::size_t idle_connections() const;
    // Commands waiting for a connection, and writers waiting for the write turn.
    std::size_t waiting_for_connection() const;
    std::size_t waiting_for_write_turn() const;

    // Use open(); public only for make_shared.
    Pool(std::filesystem::path file, Options options) : file_(std::move(file)), options_(std::move(options)) {}

private:
    friend class Lease;

    struct Idle {
        std::unique_ptr<Connection> connection;
        Clock::time_point since;
    };
    // A waiter is handed either a connection or, when one closed, the right to open a new one.
    struct Waiter {
        std::condition_variable ready_cv;
        bool ready = false;
        std::unique_ptr<Connection> connection;
    };
    // A writer waiting for the write turn; the turn passes to it directly.
    struct TurnWaiter {
        std::condition_variable ready_cv;
        bool ready = false;
    };

    Clock::time_point now() const { return options_.clock(); }
    Result<Lease> acquire_until(Clock::time_point deadline);
    void give_back(std::unique_ptr<Connection> connection);
    bool expired(const Connection& connection, Clock::time_point now) const;
    void close_stale_idle(Clock::time_point now);
    // Called with the lock held when a connection slot frees up.
    void hand_over(std::unique_ptr<Connection> connection);
    // Closes a connection on loan and frees its slot.
    void discard(std::unique_ptr<Connection> connection);
    Result<Lease> open_new();
    Result<void> begin_write_turn(Clock::time_point deadline);
    void end_write_turn();
    // The busy wait of every connection; `since` is when the wait for the current lock began.
    bool wait_while_busy(Clock::time_point& since, int count);

    const std::filesystem::path file_;
    const Options options_;
    mutable std::mutex mutex_;
    std::deque<Idle> idle_;  // most recently returned at the back
    std::deque<Waiter*> waiters_;
    std::size_t open_count_ = 0;
    bool write_turn_taken_ = false;
    std::deque<TurnWaiter*> turn_waiters_;
    // Statements waiting for a lock of the file, and the count of leases given back, which wakes them.
    std::size_t busy_waiters_ = 0;
    std::uint64_t leases_returned_ = 0;
    std::condition_variable lock_released_cv_;
};

}  // namespace tovalin::db
