/*
 * Lends out connections to one database file, with a single mutex over the idle list, the queues
 * of waiters and the counts. open_count_ covers idle and lent connections alike, and also a slot
 * reserved for a connection still being opened, so it stays within the maximum. A returned
 * connection or a given-up slot passes through hand_over, which serves the longest waiter before
 * the idle list; the write turn likewise goes straight to the next writer. Opening, testing and
 * rolling back happen outside the mutex, so that slow database work does not hold up other
 * callers.
 */
#include "db/pool.hpp"

#include <algorithm>

namespace tovalin::db {

namespace {

using namespace std::chrono_literals;

// How often a waiting statement looks again when no lease of this process came back.
constexpr auto kBusyPoll = 1ms;
// How long a writer lets statements that waited for the previous commit go first, at most.
constexpr auto kReadersFirst = 50ms;

// The test of an idle connection before it is handed out: it must run a statement and be outside
// any transaction.
bool answers(Connection& connection) {
    if (connection.in_transaction()) return false;
    auto statement = connection.prepare("SELECT 1");
    if (!statement) return false;
    auto row = statement->step();
    return row.ok() && *row && statement->int64(0) == 1;
}

}  // namespace

Lease::~Lease() {
    // A lease that was moved from has no pool and gives nothing back. The connection goes first,
    // because give_back ends a transaction left open; the next writer would otherwise start
    // against its locks.
    if (!pool_) return;
    if (connection_) pool_->give_back(std::move(connection_));
    if (write_turn_) pool_->end_write_turn();
}

Result<std::shared_ptr<Pool>> Pool::open(const std::filesystem::path& file, Options options) {
    auto pool = std::make_shared<Pool>(std::filesystem::absolute(file), std::move(options));
    auto lease = pool->acquire();
    if (!lease) return lease.error();
    return pool;
}

bool Pool::expired(const Connection& connection, Clock::time_point now) const {
    return now - connection.opened_at() >= options_.max_lifetime;
}

void Pool::close_stale_idle(Clock::time_point now) {
    // erase_if answers how many it removed, which keeps the slot count in step with the
    // connections closed.
    open_count_ -= std::erase_if(idle_, [&](const Idle& idle) {
        return now - idle.since >= options_.idle_timeout || expired(*idle.connection, now);
    });
}

void Pool::hand_over(std::unique_ptr<Connection> connection) {
    if (!waiters_.empty()) {
        // The waiter lives on the stack of the waiting thread. It is taken off the queue, filled
        // and notified under the mutex, so that thread cannot wake and destroy it halfway.
        // open_count_ stays as it is, since the slot only changes hands.
        Waiter* waiter = waiters_.front();
        waiters_.pop_front();
        // Without a connection the waiter opens its own in the slot that just freed up.
        waiter->connection = std::move(connection);
        waiter->ready = true;
        waiter->ready_cv.notify_one();
        return;
    }
    if (connection) idle_.push_back({std::move(connection), now()});
    else --open_count_;
}

void Pool::give_back(std::unique_ptr<Connection> connection) {
    // A connection must never reach another command inside a transaction it did not begin.
    if (connection->in_transaction()) (void)connection->execute("ROLLBACK");
    std::lock_guard lock(mutex_);
    const auto now = this->now();
    // Still in a transaction means that the rollback failed: the connection is closed, and only
    // its slot is passed on.
    if (connection->in_transaction() || expired(*connection, now)) connection.reset();
    close_stale_idle(now);
    hand_over(std::move(connection));
    ++leases_returned_;
    lock_released_cv_.notify_all();
}

void Pool::discard(std::unique_ptr<Connection> connection) {
    connection.reset();
    std::lock_guard lock(mutex_);
    hand_over(nullptr);
}

Result<Lease> Pool::open_new() {
    auto connection = Connection::open(file_, now());
    if (!connection) {
        std::lock_guard lock(mutex_);
        // The caller had already reserved the slot. Passing it on lets the next waiter try to open
        // a connection, instead of sleeping until its deadline.
        hand_over(nullptr);
        return connection.error();
    }
    (*connection)->set_busy_wait(
        [this, since = Clock::time_point()](int count) mutable { return wait_while_busy(since, count); });
    return Lease(shared_from_this(), std::move(*connection));
}

Result<Lease> Pool::acquire() { return acquire_until(Clock::now() + options_.acquire_timeout); }

Result<Lease> Pool::acquire_until(Clock::time_point deadline) {
    for (;;) {
        std::unique_lock lock(mutex_);
        close_stale_idle(now());
        std::unique_ptr<Connection> connection;
        if (waiters_.empty() && !idle_.empty()) {
            connection = std::move(idle_.back().connection);
            idle_.pop_back();
        } else if (waiters_.empty() && open_count_ < options_.max_connections) {
            ++open_count_;
            lock.unlock();
            return open_new();
        } else {
            Waiter waiter;
            waiters_.push_back(&waiter);
            // The predicate is checked once more at the deadline, so a connection handed over at
            // the last moment is still used. On a real timeout the entry must leave the queue
            // before the waiter is destroyed, or hand_over would write to a dead object.
            if (!waiter.ready_cv.wait_until(lock, deadline, [&] { return waiter.ready; })) {
                std::erase(waiters_, &waiter);
                return fail(std::string(error_texts::kPoolTimedOut));
            }
            lock.unlock();
            if (!waiter.connection) return open_new();
            // Handed over straight from the command that used it: no idle time to test for.
            return Lease(shared_from_this(), std::move(waiter.connection));
        }
        lock.unlock();
        if (answers(*connection)) return Lease(shared_from_this(), std::move(connection));
        // The loop then starts again with the same deadline, taking another idle connection,
        // opening one or queueing.
        discard(std::move(connection));
    }
}

Result<Lease> Pool::acquire_write() {
    // One deadline covers both waits: if the turn takes 12 of 30 seconds, at most 18 remain for
    // the connection.
    const auto deadline = Clock::now() + options_.acquire_timeout;
    if (auto turn = begin_write_turn(deadline); !turn) return turn.error();
    {
        std::unique_lock lock(mutex_);
        lock_released_cv_.wait_until(lock, std::min(deadline, Clock::now() + kReadersFirst),
                                     [&] { return busy_waiters_ == 0; });
    }
    auto lease = acquire_until(deadline);
    if (!lease) {
        // No lease exists yet to return the turn, so without this call all later writers would
        // time out.
        end_write_turn();
        return lease.error();
    }
    lease->write_turn_ = true;
    return lease;
}

bool Pool::wait_while_busy(Clock::time_point& since, int count) {
    const auto started = Clock::now();
    // The engine counts its calls from 0 for each new lock, so the first call restarts the time
    // allowed. With 5 s allowed, a call 4.9 s after the first still waits, and one at 5 s answers
    // false, which makes the engine give up.
    if (count == 0) since = started;
    if (started - since >= options_.busy_timeout) return false;
    std::unique_lock lock(mutex_);
    const auto returned = leases_returned_;
    ++busy_waiters_;
    // Comparing the counter tells a returned lease from the notification that is meant for
    // writers, which wakes this wait too.
    lock_released_cv_.wait_for(lock, kBusyPoll, [&] { return leases_returned_ != returned; });
    // Woken, the statement tries again at once; a writer waiting to go after it may start now.
    if (--busy_waiters_ == 0) lock_released_cv_.notify_all();
    return true;
}

Result<void> Pool::begin_write_turn(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!write_turn_taken_) {
        write_turn_taken_ = true;
        return {};
    }
    TurnWaiter waiter;
    turn_waiters_.push_back(&waiter);
    if (!waiter.ready_cv.wait_until(lock, deadline, [&] { return waiter.ready; })) {
        std::erase(turn_waiters_, &waiter);
        return fail(std::string(error_texts::kWriteTurnTimedOut));
    }
    return {};
}

void Pool::end_write_turn() {
    std::lock_guard lock(mutex_);
    if (turn_waiters_.empty()) {
        // The flag is cleared only when nobody queues. Otherwise it stays set while the turn
        // passes on, so a newcomer cannot slip in ahead of the writer just chosen.
        write_turn_taken_ = false;
        return;
    }
    TurnWaiter* next = turn_waiters_.front();
    turn_waiters_.pop_front();
    next->ready = true;
    next->ready_cv.notify_one();
}

std::size_t Pool::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_count_;
}

std::size_t Pool::idle_connections() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

std::size_t Pool::waiting_for_connection() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

std::size_t Pool::waiting_for_write_turn() const {
    std::lock_guard lock(mutex_);
    return turn_waiters_.size();
}

}  // namespace tovalin::db
