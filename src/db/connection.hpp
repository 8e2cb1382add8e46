#pragma once
// One SQLite connection with its prepared-statement cache, and the statement wrapper that every
// command uses. All handles are owned: a statement is reset (cached) or finalised when its wrapper
// leaves scope, so no statement is ever left mid-row holding a lock.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "support/error_texts.hpp"
#include "support/result.hpp"

namespace tovalin::db {

// The display text of the connection's last error (see support/error_texts.hpp).
std::string database_error_text(sqlite3* db, int rc);

// The system's text of the failure behind the connection's last error when that was an I/O error
// ("File too large (os error 27)"), where the engine says only "disk I/O error"; read it before
// the failed statement is reset.
std::optional<std::string> system_error_text(sqlite3* db);
// The same for an extended result code and the system's error number behind it.
std::optional<std::string> system_error_text(int code, int error_number);

class Statement {
public:
    // `cache_in_use` is the cache's flag for a cached statement, null for one finalised at the end.
    Statement(sqlite3_stmt* stmt, bool* cache_in_use) : stmt_(stmt), cache_in_use_(cache_in_use) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in the SQL text (?1, ?2 ...).
    void bind(int index, std::int64_t value);
    template <typename Integer>
        requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, std::int64_t>)
    void bind(int index, Integer value) {
        bind(index, static_cast<std::int64_t>(value));
    }
    void bind(int index, double value);
    void bind(int index, std::string_view value);
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    void bind(int index, std::nullptr_t);
    void bind_blob(int index, const void* data, std::size_t size);
    template <typename T>
    void bind(int index, const std::optional<T>& value) {
        if (value) bind(index, *value);
        else bind(index, nullptr);
    }
    template <typename... Params>
    void bind_all(const Params&... params) {
        int index = 1;
        (bind(index++, params), ...);
    }

    // Steps once: true when a row is ready, false when done.
    Result<bool> step();
    // Steps to the end, for statements that give no rows.
    Result<void> run();

    // Typed reads of the current row. The value's stored type must fit: an integer for int64, a
    // real or an integer for real, a text or an integer for text, and no NULL unless the read is
    // optional. A value that does not fit is not converted: the read gives 0 or "" and the row's
    // decoding failure names the first such column (the fetch functions of query.hpp then fail
    // with it).
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;
    std::optional<double> optional_real(int column) const;
    std::optional<std::string> optional_text(int column) const;

    // The decoding failure of the row just read, if any; cleared for the next row.
    std::optional<Error> take_decode_failure();

    sqlite3_stmt* handle() const { return stmt_; }

private:
    bool fits(int column, int wanted_type) const;

    sqlite3_stmt* stmt_;
    bool* cache_in_use_;
    // Reads are const to the row readers; the first misfit of a row is kept here.
    mutable std::optional<std::string> decode_failure_;
};

class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // Opens (creating when missing) the file at an absolute path and sets the connection up:
    // extended result codes, a 5 s busy time-out, foreign keys on, the compensated sum. A path
    // through a folder's open descriptor ("/proc/self/fd/N/name") reaches that folder, for this
    // file, the journals beside it and a VACUUM INTO target alike, whatever its name now leads to.
    // `opened_at` is the birth that the pool measures the connection's life from.
    static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file,
                                                    Clock::time_point opened_at = Clock::now());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A statement from the connection's cache (at most 100 kept), or a fresh one when the cached
    // one is in use.
    Result<Statement> prepare(std::string_view sql);
    // Runs one statement without parameters, outside any statement cache.
    Result<void> execute(std::string_view sql);

    sqlite3* handle() const { return db_; }
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
    std::string error_text(int rc) const { return database_error_text(db_, rc); }

    Clock::time_point opened_at() const { return opened_at_; }

    // Puts `wait(count)` in place of the engine's own busy wait: it is asked each time a lock that
    // a statement needs is held by another connection (count 0 on the first time for that lock),
    // and the statement fails with "database is locked" once it answers false.
    void set_busy_wait(std::function<bool(int count)> wait);

private:
    Connection(sqlite3* db, Clock::time_point opened_at) : db_(db), opened_at_(opened_at) {}

    struct CacheEntry {
        sqlite3_stmt* stmt;
        bool in_use;
        std::list<std::string>::iterator age;
    };
    sqlite3* db_;
    Clock::time_point opened_at_;
    std::unordered_map<std::string, CacheEntry> cache_;
    std::list<std::string> ages_;  // most recently used first
    std::function<bool(int)> busy_wait_;
};

// Begins a transaction on one connection and rolls it back unless committed.
class Transaction {
public:
    // `begin` is "BEGIN" or "BEGIN IMMEDIATE".
    static Result<Transaction> begin(Connection& connection, std::string_view begin = "BEGIN");
    Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Result<void> commit();

private:
    explicit Transaction(Connection& c) : connection_(&c) {}
    Connection* connection_;
};

}  // namespace tovalin::db
