#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include "commands/backup/backup.hpp"
#include "commands/helpers/session.hpp"
#include "db/known_schema.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "db/stored_values.hpp"
#include "support/error_texts.hpp"
#include "support/staging.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;
using staging::TemporaryDatabase;

constexpr std::string_view kMissingText = "Le fichier de sauvegarde n'existe pas.";
constexpr std::string_view kNotABackupText = "Ce fichier n'est pas une sauvegarde valide de la base de stock.";
constexpr std::string_view kLiveDatabaseText = "Ce fichier est la base de données en service, pas une sauvegarde.";

// The whole check, not the quick one: a quick check does not compare an index with its table, and
// an index that lies corrupts the live database once copied over it.
constexpr std::string_view kIntegrityCheckSql = "SELECT integrity_check FROM pragma_integrity_check(1)";
constexpr std::string_view kForeignKeyFindingSql = "SELECT EXISTS (SELECT 1 FROM pragma_foreign_key_check)";
// Reads the first page, as every later statement will: a file that only opens is not yet read.
constexpr std::string_view kFirstReadSql = "SELECT count(*) FROM sqlite_schema";
// The statistics tables that ANALYZE writes (the schema check lets no other sqlite_stat table
// through), and the user version that this program leaves as the engine made it.
constexpr std::string_view kForgetFileSettingsSql[] = {"DROP TABLE IF EXISTS sqlite_stat1",
                                                      "DROP TABLE IF EXISTS sqlite_stat4", "PRAGMA user_version = 0"};
// The copy is thrown away unless complete, so it needs no flushing to disk.
constexpr std::string_view kScratchSql = "PRAGMA synchronous = OFF";
// The whole check looks up every row in each of its indexes, all over the file: read through a
// memory map and a 64 MiB page cache, it took a third of the time on a backup of a million
// movements (bench/run_restore.sh).
constexpr std::string_view kCheckReadsSql[] = {"PRAGMA mmap_size = 2147418112", "PRAGMA cache_size = -65536"};

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinishBackup {
    void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

// A "file:" URI naming `path` made absolute, every byte but the unreserved ones and "/"
// percent-encoded, so that no character of the name reads as a URI parameter.
std::string file_uri(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : fs::absolute(path).string()) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xf];
        }
    }
    return uri;
}

// Whether a rollback journal beside `path` holds a transaction that a writer would roll back: the
// engine reads a journal whose first byte is not zero as such.
bool has_hot_journal(const fs::path& path) {
    const fs::path name = path.string() + "-journal";
    // Anything but a regular file holds no journal, and a pipe would hang the read.
    std::error_code ec;
    if (!fs::is_regular_file(name, ec)) return false;
    std::ifstream journal(name, std::ios::binary);
    char first = 0;
    return journal.get(first) && first != 0;
}

// Opens a candidate read-only and reads its first page. It is opened as immutable, so that the
// engine creates nothing beside it (no journal, "-wal" or "-shm") and reads the file alone; a file
// with a hot journal beside it, whose content only a writer could mend, is no backup to take.
Result<Database> open_read_only(const fs::path& path) {
    if (has_hot_journal(path)) return fail(std::string(kNotABackupText));
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2((file_uri(path) + "?immutable=1").c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) return fail(db::database_error_text(raw, rc));
    sqlite3_extended_result_codes(raw, 1);
    if (const int read = sqlite3_exec(raw, std::string(kFirstReadSql).c_str(), nullptr, nullptr, nullptr);
        read != SQLITE_OK)
        return fail(db::database_error_text(raw, read));
    return db;
}

// The engine's result code of a copy and, for an I/O error, the system's error number behind it.
struct CopyOutcome {
    int rc;
    int error_number;
    std::string text() const {
        return db::system_error_text(rc, error_number).value_or(error_texts::database(rc, sqlite3_errstr(rc)));
    }
};

// Copies every page of `source` over the main database of `destination` in one write transaction
// of the engine's online backup; on failure that transaction is rolled back.
CopyOutcome copy_database(sqlite3* destination, sqlite3* source) {
    std::unique_ptr<sqlite3_backup, FinishBackup> backup(sqlite3_backup_init(destination, "main", source, "main"));
    if (!backup) return {sqlite3_extended_errcode(destination), 0};
    errno = 0;
    const int rc = sqlite3_backup_step(backup.get(), -1);
    // Read at once: finishing rolls back, which may set it again.
    const int error_number = errno;
    const int finished = sqlite3_backup_finish(backup.release());
    return {rc != SQLITE_DONE ? rc : finished, error_number};
}

// The only write to the live database: the prepared copy goes over it through one pool connection,
// in one write transaction, so every connection reads the restored content from its next statement
// and a failure leaves the old content whole.
Result<void> copy_into_live(db::Pool& pool, sqlite3* source) {
    auto lease = pool.acquire_write();
    if (!lease) return lease.error();
    if (const auto copied = copy_database((*lease)->handle(), source); copied.rc != SQLITE_OK)
        return fail(copied.text());
    return {};
}

// Whether a failed copy came from the backup file rather than from writing the copy.
bool is_unreadable_source(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_CANTOPEN ||
           primary == SQLITE_READONLY || rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ;
}

// The header of a database kept with a rollback journal, not a write-ahead log (bytes 18 and 19),
// and holding UTF-8 text (bytes 56 to 59): what the live database uses and what its connections
// expect. A copy carries its header over the live database's, so it must read so too.
bool has_plain_header(const fs::path& file) {
    std::array<unsigned char, 100> header{};
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
    const bool rollback_journal = header[18] == 1 && header[19] == 1;
    const bool utf8 = header[56] == 0 && header[57] == 0 && header[58] == 0 && header[59] == 1;
    return rollback_journal && utf8;
}

// Only a database that this program could have written: its own schema, of this version or an
// earlier one, values of the types it reads and ids with room for more, sound pages, indexes that
// match their tables, and no row naming a row that is not there. A file that opened as an empty
// database, or whose tables carry other columns, triggers or views, would break or bend the live
// data.
Result<bool> is_application_backup(db::Connection& copy, std::span<const db::Migration> migrations) {
    auto known = db::has_known_schema(copy, migrations);
    if (!known) return known.error();
    if (!*known) return false;
    auto readable = db::has_readable_values(copy);
    if (!readable || !*readable) return false;
    auto check = db::fetch_one(copy, kIntegrityCheckSql, [](const db::Statement& row) { return row.text(0); });
    if (!check || *check != "ok") return false;
    auto dangling = db::fetch_one(copy, kForeignKeyFindingSql, [](const db::Statement& row) { return row.int64(0); });
    return dangling && *dangling == 0;
}

// Drops what the file says about itself beyond its data: the planner's statistics, which would steer
// every query of the live database (this program runs no ANALYZE, so the live database has none),
// and its user version.
Result<void> forget_file_settings(db::Connection& copy) {
    for (std::string_view sql : kForgetFileSettingsSql)
        if (auto r = copy.execute(sql); !r) return r.error();
    return {};
}

}  // namespace

Result<void> restore_from(db::Pool& pool, const fs::path& source, std::span<const db::Migration> migrations) {
    auto backup = open_read_only(source);
    if (!backup) return fail(std::string(kNotABackupText));
    // The copy stands in the staging room beside the live database, where it is checked and brought
    // up to date before anything touches the live database.
    auto staging = TemporaryDatabase::create(pool.file().parent_path());
    if (!staging) return staging.error();
    {
        auto empty = db::Connection::open(staging->path());
        if (!empty) return empty.error();
        if (auto r = (*empty)->execute(kScratchSql); !r) return r.error();
        if (const auto copied = copy_database((*empty)->handle(), backup->get()); copied.rc != SQLITE_OK)
            return fail(is_unreadable_source(copied.rc) ? std::string(kNotABackupText) : copied.text());
    }
    // The header is read before the copy is opened again: a write-ahead log header would switch the
    // opening connection to that mode.
    if (!has_plain_header(staging->path())) return fail(std::string(kNotABackupText));
    auto copy = db::Connection::open(staging->path());
    if (!copy) return fail(std::string(kNotABackupText));
    for (std::string_view sql : {kScratchSql, kCheckReadsSql[0], kCheckReadsSql[1]})
        if (auto r = (*copy)->execute(sql); !r) return r.error();
    auto accepted = is_application_backup(**copy, migrations);
    if (!accepted || !*accepted) return fail(std::string(kNotABackupText));
    // A backup made before a later migration gets it here, so that the live database is written once.
    if (auto r = db::run_migrations(**copy, migrations); !r) return r.error();
    if (auto r = forget_file_settings(**copy); !r) return r.error();
    return copy_into_live(pool, (*copy)->handle());
}

// Puts a backup's content in place of the live database's, brought up to date. Anything that is not
// a sound backup of this application, and the live database itself, is refused before a page of the
// live database is written; a failure leaves the live database as it was.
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
    if (auto r = restore_from(env.db(), payload.path, db::kMigrations); !r) return r.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
