#include "db/pool.hpp"

namespace tovalin::db {

Lease::~Lease() {
    if (pool_ && connection_) pool_->give_back(std::move(connection_));
}

Result<std::shared_ptr<Pool>> Pool::open(const std::filesystem::path& file, Options options) {
    auto pool = std::make_shared<Pool>(std::filesystem::absolute(file), options);
    auto lease = pool->acquire();
    if (!lease) return lease.error();
    return pool;
}

bool Pool::expired(const Connection& connection, Clock::time_point now) const {
    return now - connection.opened_at() >= options_.max_lifetime;
}

void Pool::close_stale_idle(Clock::time_point now) {
    while (!idle_.empty() &&
           (now - idle_.front().since >= options_.idle_timeout || expired(*idle_.front().connection, now))) {
        idle_.pop_front();
        --open_count_;
    }
}

void Pool::hand_over(std::unique_ptr<Connection> connection) {
    if (!waiters_.empty()) {
        Waiter* waiter = waiters_.front();
        waiters_.pop_front();
        // Without a connection the waiter opens its own in the slot that just freed up.
        waiter->connection = std::move(connection);
        waiter->ready = true;
        waiter->ready_cv.notify_one();
        return;
    }
    if (connection) idle_.push_back({std::move(connection), Clock::now()});
    else --open_count_;
}

void Pool::give_back(std::unique_ptr<Connection> connection) {
    // A connection must never reach another command inside a transaction it did not begin.
    if (connection->in_transaction()) (void)connection->execute("ROLLBACK");
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (connection->in_transaction() || expired(*connection, now)) connection.reset();
    close_stale_idle(now);
    hand_over(std::move(connection));
}

Result<Lease> Pool::open_new() {
    auto connection = Connection::open(file_);
    if (!connection) {
        std::lock_guard lock(mutex_);
        hand_over(nullptr);
        return connection.error();
    }
    return Lease(shared_from_this(), std::move(*connection));
}

Result<Lease> Pool::acquire() {
    std::unique_lock lock(mutex_);
    const auto now = Clock::now();
    close_stale_idle(now);
    if (waiters_.empty()) {
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back().connection);
            idle_.pop_back();
            return Lease(shared_from_this(), std::move(connection));
        }
        if (open_count_ < options_.max_connections) {
            ++open_count_;
            lock.unlock();
            return open_new();
        }
    }
    Waiter waiter;
    waiters_.push_back(&waiter);
    const auto deadline = now + options_.acquire_timeout;
    if (!waiter.ready_cv.wait_until(lock, deadline, [&] { return waiter.ready; })) {
        std::erase(waiters_, &waiter);
        return fail(std::string(error_texts::kPoolTimedOut));
    }
    if (waiter.connection) return Lease(shared_from_this(), std::move(waiter.connection));
    lock.unlock();
    return open_new();
}

std::size_t Pool::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_count_;
}

std::size_t Pool::idle_connections() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace tovalin::db
