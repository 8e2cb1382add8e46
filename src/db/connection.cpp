/*
 * Opens SQLite connections, prepares and steps statements on them and wraps transactions, turning
 * engine failures into error texts. Connection::prepare lends statements out of a cache: a
 * Statement points to its entry's in_use flag, and its destructor resets the statement and clears
 * the flag, so the entry can be lent again. A column read that does not fit is noted, and
 * take_decode_failure hands the note over. Statements lent from the cache must be gone before
 * their Connection is.
 */
#include "db/connection.hpp"

#include "db/compensated_sum.hpp"

namespace tovalin::db {

namespace {
constexpr std::size_t kStatementCacheSize = 100;
constexpr int kBusyTimeoutMs = 5000;

// A path that reaches a file through a folder's open descriptor (files::Folder::held_path).
constexpr std::string_view kHeldPathPrefix = "/proc/self/fd/";

// The name of the engine's own file layer with one change: a path through a folder's open
// descriptor is taken as it stands. The engine would resolve its links to the folder's present
// name and open that, so a link put in the folder's place meanwhile would send the database, or
// the journals it makes beside it, elsewhere. Registered once, beside the engine's own.
const char* held_paths_vfs() {
    static const char* const name = [] {
        // Both objects are static because SQLite keeps the registered pointer, and because the
        // callback, a plain function pointer, can reach engine only without a capture.
        static sqlite3_vfs* const engine = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs = *engine;
        vfs.zName = "tovalin-held-paths";
        vfs.pNext = nullptr;
        vfs.xFullPathname = [](sqlite3_vfs*, const char* path, int size, char* out) {
            const std::string_view given(path);
            if (!given.starts_with(kHeldPathPrefix)) return engine->xFullPathname(engine, path, size, out);
            // The terminating zero needs a place too: a buffer of 512 takes a path of at most 511
            // characters.
            if (given.size() >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
            given.copy(out, given.size());
            out[given.size()] = '\0';
            return SQLITE_OK;
        };
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}
}  // namespace

std::string database_error_text(sqlite3* db, int rc) {
    // With a handle, its last error is used and rc is ignored. A later call on the connection can
    // replace that error, so take the text first.
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return error_texts::database(code, message);
}

std::optional<std::string> system_error_text(int code, int error_number) {
    // The low byte is the primary code: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10,
    // SQLITE_IOERR.
    if ((code & 0xff) != SQLITE_IOERR || code == SQLITE_IOERR_NOMEM || error_number <= 0) return std::nullopt;
    return error_texts::os_errno(error_number);
}

std::optional<std::string> system_error_text(sqlite3* db) {
    return system_error_text(sqlite3_extended_errcode(db), sqlite3_system_errno(db));
}

// --- Statement ---------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_), cache_in_use_(other.cache_in_use_), decode_failure_(std::move(other.decode_failure_)) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_) return;
    if (cache_in_use_) {
        sqlite3_reset(stmt_);
        // sqlite3_reset keeps the bound values; without this the next borrower would inherit them
        // in parameters it leaves unbound.
        sqlite3_clear_bindings(stmt_);
        *cache_in_use_ = false;
    } else {
        sqlite3_finalize(stmt_);
    }
}

void Statement::bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void Statement::bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go before the
    // statement runs.
    sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Statement::bind(int index, std::nullptr_t) { sqlite3_bind_null(stmt_, index); }
void Statement::bind_blob(int index, const void* data, std::size_t size) {
    sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(database_error_text(sqlite3_db_handle(stmt_), rc));
}

Result<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return r.error();
        if (!*r) return {};
    }
}

namespace {

std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

}  // namespace

// An integer fits a real read (a whole value in a column without REAL affinity, SUM over
// integers) and a text read (a count read as text has one exact form). Nothing else is converted:
// no NULL, no real as an integer, no text as a number, no blob as a text.
bool Statement::fits(int column, int wanted_type) const {
    const int stored = sqlite3_column_type(stmt_, column);
    if (stored == wanted_type || stored == SQLITE_INTEGER) return true;
    // Only the first misfit is kept: TEXT read by int64 leaves "mismatched types; expected
    // INTEGER, found TEXT".
    if (!decode_failure_) {
        const std::string wanted(type_name(wanted_type));
        decode_failure_ = error_texts::column_decode(
            std::to_string(column), stored == SQLITE_NULL ? "unexpected null; expected " + wanted
                                                          : "mismatched types; expected " + wanted + ", found " +
                                                                std::string(type_name(stored)));
    }
    return false;
}

// step() does not clear a failure, so code that reads rows must call this after each one, or an
// old misfit is blamed on a later row.
std::optional<Error> Statement::take_decode_failure() {
    if (!decode_failure_) return std::nullopt;
    Error failure{std::move(*decode_failure_)};
    decode_failure_.reset();
    return failure;
}

std::int64_t Statement::int64(int column) const {
    return fits(column, SQLITE_INTEGER) ? sqlite3_column_int64(stmt_, column) : 0;
}

double Statement::real(int column) const {
    return fits(column, SQLITE_FLOAT) ? sqlite3_column_double(stmt_, column) : 0;
}

std::string Statement::text(int column) const {
    if (!fits(column, SQLITE_TEXT)) return std::string();
    // Must come before sqlite3_column_bytes: this call turns an integer into text, 42 into "42",
    // and the length is then that of the text, 2.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::optional<std::int64_t> Statement::optional_int64(int column) const {
    // Tested first, as the plain read would record a NULL as a misfit.
    if (is_null(column)) return std::nullopt;
    return int64(column);
}

std::optional<double> Statement::optional_real(int column) const {
    if (is_null(column)) return std::nullopt;
    return real(column);
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

// --- Connection --------------------------------------------------------------------------------

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& file, Clock::time_point opened_at) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX drops the connection's own lock, so two threads must not use one
    // connection at the same time.
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   held_paths_vfs());
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle. It holds the error text, so the text is read
        // before the handle is closed.
        std::string text = database_error_text(db, rc);
        sqlite3_close(db);
        return fail(std::move(text));
    }
    std::unique_ptr<Connection> connection(new Connection(db, opened_at));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The pragma is the first statement to read the file, so a file that is no database fails here.
    if (auto r = connection->execute("PRAGMA foreign_keys = ON"); !r) return r.error();
    if (auto r = register_compensated_sum(db); !r) return r.error();
    return connection;
}

void Connection::set_busy_wait(std::function<bool(int)> wait) {
    busy_wait_ = std::move(wait);
    // This replaces the time-out set in open, as a connection has only one busy handler. The
    // pointer to this stays valid because a Connection can be neither copied nor moved. wait must
    // not be empty, since it is called unchecked.
    sqlite3_busy_handler(
        db_, [](void* self, int count) { return static_cast<Connection*>(self)->busy_wait_(count) ? 1 : 0; }, this);
}

Connection::~Connection() {
    for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
    sqlite3_close_v2(db_);
}

Result<Statement> Connection::prepare(std::string_view sql) {
    std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end()) {
        if (!it->second.in_use) {
            it->second.in_use = true;
            // splice moves the node to the front without invalidating the iterator kept in the
            // entry.
            ages_.splice(ages_.begin(), ages_, it->second.age);
            return Statement(it->second.stmt, &it->second.in_use);
        }
        // The cached statement is lent out, so this one is compiled apart and finalised by its
        // wrapper.
        sqlite3_stmt* fresh = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &fresh, nullptr);
        if (rc != SQLITE_OK) return fail(database_error_text(db_, rc));
        return Statement(fresh, nullptr);
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                      nullptr);
    if (rc != SQLITE_OK) return fail(database_error_text(db_, rc));
    // SQL of blanks or comments compiles to no statement. Cached, a null one would stay in use for
    // good, since the destructor returns before clearing the flag.
    if (!stmt) return fail("error returned from database: (code: 21) empty statement");
    // Make room by dropping the least recently used statement that is not running.
    if (cache_.size() >= kStatementCacheSize) {
        for (auto age = ages_.rbegin(); age != ages_.rend(); ++age) {
            auto victim = cache_.find(*age);
            if (victim->second.in_use) continue;
            sqlite3_finalize(victim->second.stmt);
            // The base() of a reverse iterator lies one element further on, so it is taken from
            // the next one to reach *age itself.
            ages_.erase(std::next(age).base());
            cache_.erase(victim);
            break;
        }
    }
    // Copies key, so it comes before the move below. The flag's address stays good as the cache
    // grows, since unordered_map does not move its elements.
    ages_.push_front(key);
    auto entry = cache_.emplace(std::move(key), CacheEntry{stmt, true, ages_.begin()}).first;
    return Statement(stmt, &entry->second.in_use);
}

Result<void> Connection::execute(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(database_error_text(db_, rc));
    if (!stmt) return {};
    Statement statement(stmt, nullptr);
    return statement.run();
}

// --- Transaction -------------------------------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& connection, std::string_view begin) {
    if (auto r = connection.execute(begin); !r) return r.error();
    return Transaction(connection);
}

Transaction::~Transaction() {
    // SQLite ends a transaction by itself after some errors, such as a full disk, and a ROLLBACK
    // would then fail.
    if (connection_ && connection_->in_transaction()) (void)connection_->execute("ROLLBACK");
}

Result<void> Transaction::commit() {
    auto r = connection_->execute("COMMIT");
    // After a failed COMMIT the pointer stays, so the destructor still rolls back. After a
    // successful one, commit must not be called again, since it would go through null.
    if (r) connection_ = nullptr;
    return r;
}

}  // namespace tovalin::db
