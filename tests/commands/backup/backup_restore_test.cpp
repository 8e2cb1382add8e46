#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "commands/backup/backup.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMissing = "error: Le fichier de sauvegarde n'existe pas.";
constexpr const char* kNotABackup = "error: Ce fichier n'est pas une sauvegarde valide de la base de stock.";
constexpr const char* kLive = "error: Ce fichier est la base de données en service, pas une sauvegarde.";

class BackupRestoreTest : public testing::DatabaseTest {
protected:
    fs::path make_backup(const std::string& name) {
        const fs::path path = folder.path() / name;
        auto r = backup_create(env, {token, path.string()});
        EXPECT_TRUE(r.ok()) << (r ? "" : r.error_text());
        return path;
    }
    std::string restore(const std::string& path) {
        auto r = backup_restore(env, {token, path});
        return r ? json::write(*r) : "error: " + r.error_text();
    }
    std::string codes() { return scalar("SELECT group_concat(code) FROM (SELECT code FROM categories ORDER BY code)"); }
    static std::string codes_on(db::Connection& connection) {
        auto r = db::fetch_one(connection, "SELECT group_concat(code) FROM (SELECT code FROM categories ORDER BY code)",
                               [](const db::Statement& row) { return row.text(0); });
        return r ? *r : "error: " + r.error_text();
    }

    // Runs a script on a database file, creating it when missing.
    static void run_script(const fs::path& file, const std::string& sql) {
        auto connection = db::Connection::open(file);
        ASSERT_TRUE(connection.ok()) << connection.error_text();
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec((*connection)->handle(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << file << ": " << (message ? message : "");
        sqlite3_free(message);
    }
    // The first column of the first row of a statement on a database file, as text.
    static std::string scalar_on(const fs::path& file, const std::string& sql) {
        auto connection = db::Connection::open(file);
        if (!connection) return "error: " + connection.error_text();
        auto r = db::fetch_one(**connection, sql, [](const db::Statement& row) { return row.text(0); });
        return r ? *r : "error: " + r.error_text();
    }
    // A database built by the first `count` migration scripts, as an earlier version of the program
    // made it, holding one category.
    fs::path make_version(const std::string& name, std::size_t count, const std::string& category) {
        const fs::path path = folder.path() / name;
        auto connection = db::Connection::open(path);
        EXPECT_TRUE(connection.ok());
        if (!connection) return path;
        auto migrated = db::run_migrations(**connection, std::span(db::kMigrations).first(count));
        EXPECT_TRUE(migrated.ok()) << migrated.error_text();
        EXPECT_TRUE(db::execute(**connection, "INSERT INTO categories (code, name) VALUES (?1, 'x')", category).ok());
        return path;
    }
    // Everything about the live database that a restore must not bend: its schema, text encoding and
    // journal mode, as the file says and as a connection sees them.
    std::string live_state() {
        std::ifstream file(folder.path() / "data" / "stock.db", std::ios::binary);
        std::string header(100, '\0');
        file.read(header.data(), 100);
        return scalar("SELECT group_concat(type || ' ' || name || ' ' || ifnull(sql, ''), char(10)) FROM "
                      "(SELECT * FROM sqlite_schema ORDER BY name)") +
               "\nencoding " + scalar("PRAGMA encoding") + "\njournal " + scalar("PRAGMA journal_mode") +
               "\nheader versions " + std::to_string(header[18]) + std::to_string(header[19]);
    }
    // What stands in the data folder and its staging room besides the database and the room: a
    // restore leaves none of its copies.
    std::string data_folder_files() const {
        std::string names;
        const fs::path data = folder.path() / "data";
        for (const auto& entry : fs::recursive_directory_iterator(data))
            if (entry.path().filename() != "stock.db" && entry.path().filename() != ".tovalin-staging")
                names += entry.path().lexically_relative(data).string() + " ";
        return names;
    }
    // Opens the data folder again through the real start-up and reads the categories there.
    std::string codes_after_restart() {
        auto restarted = db::init_database(env.app);
        if (!restarted) return "error: " + restarted.error_text();
        return codes_on(*(*restarted)->acquire().value());
    }

    std::string token = sign_in();
};

TEST_F(BackupRestoreTest, RoundTripIsSeenAtOnceByEveryConnection) {
    add_category("KEPT");
    add_category("REMOVED-SINCE");
    const fs::path backup = make_backup("round-trip.sqlite");
    add_category("ADDED-SINCE");
    exec("DELETE FROM categories WHERE code = 'REMOVED-SINCE'");

    // A second connection, busy with the pool until the end, so the restore writes through another.
    auto other = pool().acquire();
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(codes_on(**other), "ADDED-SINCE,KEPT");

    EXPECT_EQ(restore(backup.string()), "null");
    EXPECT_EQ(codes_on(**other), "KEPT,REMOVED-SINCE");
    EXPECT_EQ(codes(), "KEPT,REMOVED-SINCE");
    // The session was in the backup, so it still opens.
    EXPECT_EQ(restore(backup.string()), "null");
}

TEST_F(BackupRestoreTest, RefusalsLeaveTheDataIntact) {
    add_category("KEPT");
    const fs::path dir = folder.path();
    std::ofstream(dir / "empty.sqlite");
    ASSERT_EQ(::mkfifo((dir / "pipe.sqlite").c_str(), 0600), 0);
    std::ofstream(dir / "notes.txt") << "Ceci n'est pas une base de données.\n";
    {
        auto foreign = db::Pool::open(dir / "other-program.sqlite");
        ASSERT_TRUE(foreign.ok());
        ASSERT_TRUE(db::execute(**foreign, "CREATE TABLE bookmarks (url TEXT)").ok());
    }
    const fs::path damaged = make_backup("damaged.sqlite");
    fs::resize_file(damaged, 8192);
    fs::create_directory(dir / "folder.sqlite");
    const fs::path live = dir / "data" / "stock.db";
    fs::create_symlink(live, dir / "link-to-live.db");
    const std::string good = make_backup("good.sqlite").string();

    struct Case {
        const char* name;
        std::string path;
        const char* expected;
    };
    const Case cases[] = {
        {"empty file", (dir / "empty.sqlite").string(), kNotABackup},
        {"named pipe", (dir / "pipe.sqlite").string(), kNotABackup},
        {"device", "/dev/null", kNotABackup},
        {"text file", (dir / "notes.txt").string(), kNotABackup},
        {"another program's database", (dir / "other-program.sqlite").string(), kNotABackup},
        {"damaged backup", damaged.string(), kNotABackup},
        {"folder", (dir / "folder.sqlite").string(), kNotABackup},
        {"the live database", live.string(), kLive},
        {"a link to the live database", (dir / "link-to-live.db").string(), kLive},
        {"nothing there", (dir / "absent.sqlite").string(), kMissing},
        {"empty path", "", kMissing},
        {"spaces are not trimmed", " " + good + " ", kMissing},
    };
    add_category("AFTER");
    for (const auto& c : cases) {
        EXPECT_EQ(restore(c.path), c.expected) << c.name;
        EXPECT_EQ(codes(), "AFTER,KEPT") << c.name;
    }
    EXPECT_EQ(scalar("PRAGMA quick_check"), "ok");
}

// Files that open as SQLite and may even carry every table name, but whose schema is not the
// application's own, would change how the live database behaves once copied over it.
TEST_F(BackupRestoreTest, CraftedFilesAreRefusedAndTheProgramStillStarts) {
    const fs::path dir = folder.path();
    add_movement(add_product("P1", add_category("KEPT")), "entree", 5);
    const auto genuine_with = [&](const std::string& name, const std::string& sql) {
        const fs::path path = make_backup(name);
        run_script(path, sql);
        return path.string();
    };
    std::string twelve_wrong_tables;
    for (const char* table : {"users", "categories", "locations", "suppliers", "beneficiaries", "products",
                              "product_images", "product_documents", "stock_movements", "audit_logs", "sessions",
                              "app_settings"})
        twelve_wrong_tables += "CREATE TABLE " + std::string(table) + " (a);";
    run_script(dir / "wrong-columns.sqlite", twelve_wrong_tables);
    {
        auto utf16 = db::Connection::open(dir / "utf16.sqlite");
        ASSERT_TRUE(utf16.ok());
        ASSERT_TRUE((*utf16)->execute("PRAGMA encoding = 'UTF-16le'").ok());
        ASSERT_TRUE(db::run_migrations(**utf16).ok());  // the right schema, the wrong text encoding
    }
    std::ofstream(dir / "empty.sqlite");
    const fs::path truncated = make_backup("truncated.sqlite");
    fs::resize_file(truncated, fs::file_size(truncated) / 2);
    run_script(dir / "other-program.sqlite", "CREATE TABLE bookmarks (url TEXT)");

    const std::string cases[][2] = {
        {"wrong columns under the right names", (dir / "wrong-columns.sqlite").string()},
        {"a trigger multiplying quantities",
         genuine_with("times-100.sqlite", "CREATE TRIGGER times_100 AFTER INSERT ON stock_movements BEGIN "
                                          "UPDATE stock_movements SET quantity = quantity * 100 WHERE id = new.id; END")},
        {"a trigger dropping audit rows",
         genuine_with("no-audit.sqlite",
                      "CREATE TRIGGER no_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(IGNORE); END")},
        {"a view", genuine_with("view.sqlite", "CREATE VIEW stock AS SELECT product_id FROM stock_movements")},
        {"stock_movements without its CHECK and FOREIGN KEY",
         genuine_with("loose-ledger.sqlite",
                      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(replace(sql, "
                      "' CHECK (quantity > 0)', ''), ' REFERENCES products(id)', '') WHERE name = 'stock_movements'")},
        {"another table", genuine_with("extra-table.sqlite", "CREATE TABLE notes (text TEXT)")},
        {"another index", genuine_with("extra-index.sqlite", "CREATE INDEX idx_products_name ON products(name)")},
        {"UTF-16 text", (dir / "utf16.sqlite").string()},
        {"write-ahead log", genuine_with("wal.sqlite", "PRAGMA journal_mode = WAL")},
        {"a quantity of text, which its CHECK lets through",
         genuine_with("text-quantity.sqlite", "UPDATE stock_movements SET quantity = 'abc'")},
        {"a blob for a product's name", genuine_with("blob-name.sqlite", "UPDATE products SET name = x'00ff'")},
        {"a sequence at the largest integer",
         genuine_with("full-sequence.sqlite",
                      "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'stock_movements'")},
        {"empty file", (dir / "empty.sqlite").string()},
        {"truncated backup", truncated.string()},
        {"another program's database", (dir / "other-program.sqlite").string()},
    };
    add_category("AFTER");
    const std::string before = live_state();
    ASSERT_NE(before.find("table stock_movements"), std::string::npos);
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(restore(path), kNotABackup) << name;
        EXPECT_EQ(codes(), "AFTER,KEPT") << name;
        EXPECT_EQ(live_state(), before) << name;
        EXPECT_EQ(data_folder_files(), "") << name;
        EXPECT_EQ(codes_after_restart(), "AFTER,KEPT") << name;
    }
    // The ledger still refuses what its schema refuses, and keeps quantities as given.
    EXPECT_FALSE(db::execute(pool(), "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, "
                                     "user_id) VALUES (999, 'entree', 1, '2026-03-14', 1)")
                     .ok());
    add_movement(1, "entree", 2);
    EXPECT_EQ(scalar("SELECT group_concat(quantity) FROM stock_movements"), "5.0,2.0");
}

// A file may pass the quick check and hold the application's schema and still be unsound: an index
// that lies about its table, rows that name rows not there, or a hot journal beside it that only a
// writer could roll back. Each is refused before the live database is touched.
TEST_F(BackupRestoreTest, UnsoundContentIsRefusedAndTheLiveDatabaseStaysSound) {
    const fs::path dir = folder.path();
    const std::int64_t product = add_product("P1", add_category("KEPT"));
    add_movement(product, "entree", 5);

    // The stock index pointed at an empty b-tree: its SQL text is unchanged, the pages are
    // accounted for, only the index has lost every row of its table.
    const fs::path empty_index = make_backup("empty-index.sqlite");
    run_script(empty_index,
               "CREATE INDEX swapped ON stock_movements(product_id) WHERE 0;"
               "PRAGMA writable_schema = ON;"
               "UPDATE sqlite_schema SET rootpage = (SELECT sum(rootpage) FROM sqlite_schema WHERE name IN "
               "('swapped', 'idx_stock_movements_stock')) - rootpage WHERE name IN ('swapped', 'idx_stock_movements_stock');");
    run_script(empty_index, "DROP INDEX swapped");
    ASSERT_EQ(scalar_on(empty_index, "PRAGMA quick_check"), "ok");
    ASSERT_NE(scalar_on(empty_index, "PRAGMA integrity_check"), "ok");

    const fs::path dangling = make_backup("dangling.sqlite");
    run_script(dangling, "PRAGMA foreign_keys = OFF; INSERT INTO stock_movements (product_id, movement_type, quantity, "
                         "movement_date, user_id) VALUES (9999, 'entree', 50, '2026-03-14', 1)");
    ASSERT_EQ(scalar_on(dangling, "PRAGMA integrity_check"), "ok");

    // A transaction caught half-way, once its first pages reached the file: the file and its
    // journal as a killed writer leaves them.
    const fs::path hot = dir / "hot.sqlite";
    {
        const fs::path source = make_backup("before-hot.sqlite");
        run_script(source, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                           "INSERT INTO audit_logs (action, details) SELECT 'filler', hex(randomblob(1000)) FROM n");
        auto writer = db::Connection::open(source);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE((*writer)->execute("PRAGMA cache_size = 1").ok());
        ASSERT_TRUE((*writer)->execute("BEGIN").ok());
        ASSERT_TRUE((*writer)->execute("UPDATE audit_logs SET details = hex(randomblob(1000))").ok());
        fs::copy_file(source, hot);
        fs::copy_file(source.string() + "-journal", hot.string() + "-journal");
        ASSERT_GT(fs::file_size(hot.string() + "-journal"), 0u);
    }

    const std::string cases[][2] = {
        {"an index that does not match its table", empty_index.string()},
        {"a movement of product 9999", dangling.string()},
        {"a hot journal beside the file", hot.string()},
    };
    add_category("AFTER");
    const std::string before = live_state();
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(restore(path), kNotABackup) << name;
        EXPECT_EQ(codes(), "AFTER,KEPT") << name;
        EXPECT_EQ(live_state(), before) << name;
        EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok") << name;
        EXPECT_EQ(scalar("SELECT count(*) FROM pragma_foreign_key_check"), "0") << name;
        EXPECT_EQ(scalar("SELECT group_concat(product_id || ':' || quantity) FROM stock_movements"), "1:5.0") << name;
        EXPECT_EQ(data_folder_files(), "") << name;
    }
    EXPECT_TRUE(fs::exists(hot.string() + "-journal"));
}

// What every version of the program wrote is taken, and brought up to date at once; so is a file
// on which someone ran ANALYZE, or set a user version: the restored database keeps neither its
// statistics nor its user version.
TEST_F(BackupRestoreTest, GenuineBackupsOfEveryVersionAreRestored) {
    const std::string current = live_state();
    struct Case {
        std::string name;
        fs::path path;
        std::string codes;
    };
    std::vector<Case> cases;
    for (std::size_t count = 1; count <= std::size(db::kMigrations); ++count) {
        const std::string code = "V" + std::to_string(count);
        cases.push_back({"first " + std::to_string(count) + " scripts",
                         make_version("version-" + std::to_string(count) + ".sqlite", count, code), code});
    }
    add_category("ANALYSED");
    cases.push_back({"analysed", make_backup("analysed.sqlite"), "ANALYSED"});
    run_script(cases.back().path, "ANALYZE; PRAGMA user_version = 77;"
                                  "INSERT OR REPLACE INTO sqlite_stat1 (tbl, idx, stat) "
                                  "VALUES ('stock_movements', 'idx_stock_movements_stock', '1 1 1 1 1')");
    ASSERT_EQ(scalar_on(cases.back().path, "PRAGMA user_version"), "77");
    exec("DELETE FROM categories WHERE code = 'ANALYSED'");

    for (const auto& c : cases) {
        // The files of the earlier versions hold no session: the restore proper is called.
        auto r = restore_from(pool(), c.path, db::kMigrations);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
        EXPECT_EQ(codes(), c.codes) << c.name;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_table_info('stock_movements') WHERE name = 'cancelled_at'"), "1")
            << c.name;
        EXPECT_EQ(data_folder_files(), "") << c.name;
        EXPECT_EQ(codes_after_restart(), c.codes) << c.name;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'sqlite_stat%'"), "0") << c.name;
        EXPECT_EQ(scalar("PRAGMA user_version"), "0") << c.name;
        EXPECT_EQ(live_state(), current) << c.name;
    }
}

// A candidate is read where it stands, and nothing is written beside it, whether it is taken or
// refused: no journal, "-wal" or "-shm" appears in its folder, even for a write-ahead log file, or
// one whose last transaction is still in its log.
TEST_F(BackupRestoreTest, NothingAppearsBesideTheCandidate) {
    add_movement(add_product("P1", add_category("KEPT")), "entree", 5);
    const fs::path dir = folder.path() / "candidates";
    fs::create_directory(dir);
    const fs::path genuine = make_backup("candidates/genuine.sqlite");
    const fs::path wal = make_backup("candidates/wal.sqlite");
    run_script(wal, "PRAGMA journal_mode = WAL");
    // A log that still holds a category: the file and its log as a writer that stopped left them.
    const fs::path logged = dir / "logged.sqlite";
    {
        const fs::path source = make_backup("logged-source.sqlite");
        run_script(source, "PRAGMA journal_mode = WAL");
        auto writer = db::Connection::open(source);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE((*writer)->execute("PRAGMA wal_autocheckpoint = 0").ok());
        ASSERT_TRUE((*writer)->execute("INSERT INTO categories (code, name) VALUES ('LOGGED', 'x')").ok());
        fs::copy_file(source, logged);
        fs::copy_file(source.string() + "-wal", logged.string() + "-wal");
    }
    const fs::path dangling = make_backup("candidates/dangling.sqlite");
    run_script(dangling, "PRAGMA foreign_keys = OFF; UPDATE stock_movements SET product_id = 99");
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string() + " " + std::to_string(fs::file_size(entry.path())));
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = listing();
    ASSERT_EQ(before.size(), 5u);

    const std::string cases[][3] = {
        {"a genuine backup", genuine.string(), "null"},
        {"a write-ahead log file", wal.string(), kNotABackup},
        {"a write-ahead log file with its log", logged.string(), kNotABackup},
        {"a refused backup", dangling.string(), kNotABackup},
    };
    for (const auto& [name, path, expected] : cases) {
        EXPECT_EQ(restore(path), expected) << name;
        EXPECT_EQ(listing(), before) << name;
        EXPECT_EQ(codes(), "KEPT") << name;
    }
}

// The copy is checked and brought up to date before the live database is written: when the
// migrations fail on it, the live database keeps all of its content.
TEST_F(BackupRestoreTest, FailingMigrationLeavesTheLiveDatabaseAsItWas) {
    add_movement(add_product("P1", add_category("OLD")), "entree", 5);
    const fs::path backup = make_backup("to-migrate.sqlite");
    exec("UPDATE categories SET code = 'LIVE'");
    const std::string before = live_state();
    // A last script that passes on an empty database and fails on one with movements.
    std::vector<db::Migration> migrations(std::begin(db::kMigrations), std::end(db::kMigrations));
    migrations.push_back({"UPDATE stock_movements SET quantity = -quantity", false});

    auto r = restore_from(pool(), backup, migrations);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error_text().find("CHECK constraint failed"), std::string::npos) << r.error_text();
    EXPECT_EQ(codes(), "LIVE");
    EXPECT_EQ(scalar("SELECT quantity FROM stock_movements"), "5.0");
    EXPECT_EQ(live_state(), before);
    EXPECT_EQ(data_folder_files(), "");
    EXPECT_EQ(codes_after_restart(), "LIVE");
}

TEST_F(BackupRestoreTest, ReadLockHeldElsewhereFailsCleanly) {
    add_category("KEPT");
    const fs::path backup = make_backup("locked.sqlite");
    add_category("AFTER");
    {
        auto reader = pool().acquire();
        ASSERT_TRUE(reader.ok());
        auto statement = (*reader)->prepare("SELECT code FROM categories");
        ASSERT_TRUE(statement.ok());
        ASSERT_TRUE(*statement->step());  // mid-read: the reader holds a shared lock
        EXPECT_EQ(restore(backup.string()), "error: error returned from database: (code: 5) database is locked");
    }
    EXPECT_EQ(codes(), "AFTER,KEPT");
    EXPECT_EQ(restore(backup.string()), "null");
    EXPECT_EQ(codes(), "KEPT");
}

TEST_F(BackupRestoreTest, BackupFromBeforeCancellationCanStillCancel) {
    add_movement(add_product("P1", add_category("C1")), "entree", 5);
    const fs::path old = make_backup("before-cancellation.sqlite");
    {
        auto file = db::Pool::open(old);
        ASSERT_TRUE(file.ok());
        // A file that old had no stock index either: that index names the column.
        ASSERT_TRUE(db::execute(**file, "DROP INDEX idx_stock_movements_stock").ok());
        ASSERT_TRUE(db::execute(**file, "ALTER TABLE stock_movements DROP COLUMN cancelled_at").ok());
    }
    auto other = pool().acquire();
    ASSERT_TRUE(other.ok());

    EXPECT_EQ(restore(old.string()), "null");
    auto changed = db::execute(**other, "UPDATE stock_movements SET cancelled_at = '2026-03-14T09:26:53' WHERE id = 1");
    ASSERT_TRUE(changed.ok()) << changed.error_text();
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(scalar("SELECT cancelled_at FROM stock_movements WHERE id = 1"), "2026-03-14T09:26:53");
}

TEST_F(BackupRestoreTest, SessionIsCheckedFirst) {
    add_category("KEPT");
    const fs::path backup = make_backup("session.sqlite");
    add_category("AFTER");
    token = "";
    EXPECT_EQ(restore(backup.string()), "error: Session invalide. Veuillez vous reconnecter.");
    token = "session_00";
    EXPECT_EQ(restore(backup.string()), "error: Session expirée ou invalide.");
    EXPECT_EQ(codes(), "AFTER,KEPT");
}

}  // namespace
}  // namespace tovalin::commands
