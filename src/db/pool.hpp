#pragma once
// The one connection pool to stock.db, shared by every command.
//
// At most 10 connections; a command waits at most 30 s for one, waiting commands being served in
// the order in which they asked; an idle connection is closed after 10 minutes and every
// connection is replaced after 30 minutes of life. A connection handed back inside an open
// transaction is rolled back before anyone else can use it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tovalin::db {

class Pool;

// A connection on loan from the pool; it goes back when the lease leaves scope.
class Lease {
public:
    Lease(Lease&& other) noexcept : pool_(std::move(other.pool_)), connection_(std::move(other.connection_)) {}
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
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    struct Options {
        std::size_t max_connections = 10;
        std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
        std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
        std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
    };

    // Opens one connection at once, which proves that the file opens (creating it when missing),
    // and keeps it idle.
    static Result<std::shared_ptr<Pool>> open(const std::filesystem::path& file, Options options);
    static Result<std::shared_ptr<Pool>> open(const std::filesystem::path& file) { return open(file, Options{}); }

    Result<Lease> acquire();

    const std::filesystem::path& file() const { return file_; }
    std::size_t open_connections() const;
    std::size_t idle_connections() const;

    // Use open(); public only for make_shared.
    Pool(std::filesystem::path file, Options options) : file_(std::move(file)), options_(options) {}

private:
    friend class Lease;
    using Clock = std::chrono::steady_clock;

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

    void give_back(std::unique_ptr<Connection> connection);
    bool expired(const Connection& connection, Clock::time_point now) const;
    void close_stale_idle(Clock::time_point now);
    // Called with the lock held when a connection slot frees up.
    void hand_over(std::unique_ptr<Connection> connection);
    Result<Lease> open_new();

    const std::filesystem::path file_;
    const Options options_;
    mutable std::mutex mutex_;
    std::deque<Idle> idle_;  // most recently returned at the back
    std::deque<Waiter*> waiters_;
    std::size_t open_count_ = 0;
};

}  // namespace tovalin::db
