#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "commands/backup/backup.hpp"
#include "commands/helpers/session.hpp"
#include "db/migrate.hpp"
#include "support/error_texts.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMissingText = "Le fichier de sauvegarde n'existe pas.";
constexpr std::string_view kNotABackupText = "Ce fichier n'est pas une sauvegarde valide de la base de stock.";
constexpr std::string_view kLiveDatabaseText = "Ce fichier est la base de données en service, pas une sauvegarde.";

// A backup holds every table of the application (the cancellation column may be missing: the
// migrations add it after the restore).
constexpr std::string_view kCountTablesSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('users', 'categories', 'locations', "
    "'suppliers', 'beneficiaries', 'products', 'product_images', 'product_documents', 'stock_movements', "
    "'audit_logs', 'sessions', 'app_settings')";
constexpr std::string_view kApplicationTableCount = "12";
constexpr std::string_view kQuickCheckSql = "PRAGMA quick_check";
constexpr int kBusyTimeoutMs = 5000;

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinishBackup {
    void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

// Opens a candidate read-only. The path is made absolute so that it is never read as a "file:" URI.
Result<Database> open_read_only(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(fs::absolute(path).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) return fail(db::database_error_text(raw, rc));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    return db;
}

// The first column of the first row, "" when there is none.
Result<std::string> first_text(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) return fail(db::database_error_text(db, rc));
    db::Statement statement(raw, nullptr);
    auto row = statement.step();
    if (!row) return row.error();
    return *row ? statement.text(0) : std::string();
}

// An empty file opens as an empty database, and the copy would then empty every table: only a
// sound database holding the application's tables is taken.
bool is_application_backup(sqlite3* candidate) {
    auto tables = first_text(candidate, kCountTablesSql);
    if (!tables || *tables != kApplicationTableCount) return false;
    auto check = first_text(candidate, kQuickCheckSql);
    return check && *check == "ok";
}

// Copies every page of the source over the live database in one write transaction, through one
// pool connection, so that every connection reads the restored content from its next statement.
// On failure the write is rolled back and the live database keeps its content.
Result<void> copy_into_live(db::Pool& pool, sqlite3* source) {
    auto lease = pool.acquire();
    if (!lease) return lease.error();
    sqlite3* live = (*lease)->handle();
    std::unique_ptr<sqlite3_backup, FinishBackup> backup(sqlite3_backup_init(live, "main", source, "main"));
    if (!backup) return fail(db::database_error_text(live, sqlite3_errcode(live)));
    const int rc = sqlite3_backup_step(backup.get(), -1);
    const int finished = sqlite3_backup_finish(backup.release());
    if (rc != SQLITE_DONE) return fail(error_texts::database(rc, sqlite3_errstr(rc)));
    if (finished != SQLITE_OK) return fail(db::database_error_text(live, finished));
    return {};
}

}  // namespace

// Puts a backup's content in place of the live database's, then brings its schema up to date.
// Anything that is not a sound backup of this application, and the live database itself, is
// refused before a page is written.
CommandResult backup_restore(const Env& env, const BackupRestorePayload& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    struct stat info {};
    if (payload.path.find('\0') != std::string::npos || ::stat(payload.path.c_str(), &info) != 0)
        return fail(std::string(kMissingText));
    std::error_code ec;
    if (fs::equivalent(payload.path, env.db().file(), ec)) return fail(std::string(kLiveDatabaseText));
    // A pipe or a device would hang the copy or read as an empty database.
    if (!S_ISREG(info.st_mode)) return fail(std::string(kNotABackupText));
    auto source = open_read_only(payload.path);
    if (!source || !is_application_backup(source->get())) return fail(std::string(kNotABackupText));
    if (auto r = copy_into_live(env.db(), source->get()); !r) return r.error();
    // A backup made before the cancellation column existed gets it at once.
    if (auto r = db::run_migrations(env.db()); !r) return r.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
