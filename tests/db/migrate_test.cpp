/*
 * Tests the start-up of the database: init_database takes a data folder, opens or creates stock.db
 * in it and brings its schema up to date. The tests start from a missing folder, a finished
 * database, one lacking an index or a column, and paths that cannot work. Where a file must exist
 * beforehand, an earlier start or a bare pool makes it, and that pool goes out of scope before the
 * start under test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "db/migrate.hpp"
#include "db/query.hpp"
#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

using testing::TempFolder;

// Reads a single integer. A failed query is reported here and gives -1, which no COUNT(*) can
// return, so the caller's comparison fails too.
std::int64_t count(db::Pool& pool, const std::string& sql) {
    auto r = db::fetch_one(pool, sql, [](const db::Statement& row) { return row.int64(0); });
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error_text());
    return r ? *r : -1;
}

TEST(StripCommentLines, Cases) {
    struct Case {
        const char* name;
        std::string piece;
        std::string expected;
    };
    // Blank and comment lines go only until the first statement line. After it just the white
    // space at the end is cut, so "-- kept" stays but the last line break and its two spaces do
    // not.
    const Case cases[] = {
        {"empty", "", ""},
        {"only blank and comment lines", "\r\n  -- a comment\r\n\r\n-- another\r\n", ""},
        {"comment, blank, comment, then the statement, CR LF",
         "-- first\r\n\r\n-- second\r\nCREATE TABLE t (a INTEGER)", "CREATE TABLE t (a INTEGER)"},
        {"comment lines after the first statement line stay", "\nSELECT 1\n-- kept\nFROM x\n  ",
         "SELECT 1\n-- kept\nFROM x"},
        {"indented comment", "   -- note\n  SELECT 2", "SELECT 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(db::strip_comment_lines(c.piece), c.expected) << c.name;
}

TEST(InitDatabase, FirstStartCreatesFolderFileTablesAndIndexes) {
    TempFolder folder;
    // Neither a nor b exists yet, so start-up has to create the whole path.
    AppHandle app(folder.path() / "a" / "b");
    auto pool = db::init_database(app);
    ASSERT_TRUE(pool.ok()) << pool.error_text();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "a" / "b" / "stock.db"));
    // SQLite adds sqlite_sequence by itself for AUTOINCREMENT tables, so it is left out. Its
    // automatic indexes are named sqlite_autoindex_..., which the idx_ pattern below does not
    // match. A script that adds a table or an index has to change these totals.
    EXPECT_EQ(count(**pool, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"), 12);
    EXPECT_EQ(count(**pool, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 24);
    EXPECT_EQ(count(**pool, "SELECT COUNT(*) FROM pragma_table_info('stock_movements') WHERE name = 'cancelled_at'"), 1);
    const auto mode = std::filesystem::status(folder.path() / "a" / "b").permissions();
    // The mask keeps the nine permission bits, so the folder must be exactly 0700.
    EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

// The inserted row shows that a second start keeps the data, and the index total that it neither
// loses nor doubles an index.
TEST(InitDatabase, SecondStartChangesNothing) {
    TempFolder folder;
    AppHandle app(folder.path());
    {
        auto first = db::init_database(app);
        ASSERT_TRUE(first.ok()) << first.error_text();
        ASSERT_TRUE(db::execute(**first, "INSERT INTO app_settings (key, value) VALUES ('k', 'v')").ok());
    }
    auto second = db::init_database(app);
    ASSERT_TRUE(second.ok()) << second.error_text();
    EXPECT_EQ(count(**second, "SELECT COUNT(*) FROM app_settings"), 1);
    EXPECT_EQ(count(**second, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 24);
}

TEST(InitDatabase, DatabaseWithoutTheStockIndexGainsIt) {
    TempFolder folder;
    AppHandle app(folder.path());
    {
        auto first = db::init_database(app);
        ASSERT_TRUE(first.ok()) << first.error_text();
        // The first start has already built the full schema, so the second must restore the index
        // in a file that was set up before.
        ASSERT_TRUE(db::execute(**first, "DROP INDEX idx_stock_movements_stock").ok());
    }
    auto second = db::init_database(app);
    ASSERT_TRUE(second.ok()) << second.error_text();
    // The sql column holds the text of the CREATE statement, so the pattern checks the indexed
    // columns, their order and the partial condition, not merely that the name exists.
    EXPECT_EQ(count(**second, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_stock_movements_stock' AND "
                              "sql LIKE '%(product_id, movement_type, quantity, cancelled_at) WHERE cancelled_at IS NULL'"),
              1);
}

TEST(InitDatabase, DatabaseMadeBeforeCancellationGainsTheColumn) {
    TempFolder folder;
    {
        // The initial schema alone, as an early release left it, with one movement.
        auto pool = db::Pool::open(folder.path() / "stock.db");
        ASSERT_TRUE(pool.ok());
        auto lease = (*pool)->acquire();
        ASSERT_TRUE(lease.ok());
        // This table has no cancelled_at, the column that start-up must add without losing the row
        // inserted below.
        ASSERT_TRUE((*lease)->execute("CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "product_id INTEGER NOT NULL, movement_type TEXT NOT NULL, quantity REAL NOT NULL, "
                                      "movement_date TEXT NOT NULL, supplier_id INTEGER, reference TEXT, "
                                      "beneficiary_id INTEGER, motif TEXT, location_id INTEGER, user_id INTEGER NOT NULL, "
                                      "comment TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')))")
                        .ok());
        ASSERT_TRUE((*lease)->execute("INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, "
                                      "user_id) VALUES (1, 'entree', 4, '2026-01-01', 1)")
                        .ok());
    }
    auto pool = db::init_database(AppHandle(folder.path()));
    ASSERT_TRUE(pool.ok()) << pool.error_text();
    // If the column were missing the query itself would fail and count would give -1. A result of
    // 1 means that the old movement survived and reads NULL there.
    EXPECT_EQ(count(**pool, "SELECT COUNT(*) FROM stock_movements WHERE cancelled_at IS NULL"), 1);
}

// The database holds the password hash and session digests: it and its journal are the owner's
// alone, whether start-up creates them or finds them readable by others.
TEST(InitDatabase, DatabaseAndJournalAreReadableByTheirOwnerAlone) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        fs::perms folder;                   // of a data folder that exists before start-up
        std::optional<fs::perms> database;  // of a stock.db (made by an earlier start) found there
        std::optional<fs::perms> journal;   // of a journal left beside it
    };
    const auto world = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    const Case cases[] = {
        {"new file in a new folder", fs::perms::none, std::nullopt, std::nullopt},
        {"new file in an open folder", fs::perms(0755), std::nullopt, std::nullopt},
        {"0644 file in an open folder", fs::perms(0755), world, std::nullopt},
        {"0777 file", fs::perms(0755), fs::perms(0777), std::nullopt},
        {"0644 file with an empty 0666 journal", fs::perms(0755), world, fs::perms(0666)},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const fs::path data = folder.path() / "data";
        // Here perms::none stands for no folder at all, not for a folder without rights.
        if (c.folder != fs::perms::none) {
            fs::create_directory(data);
            // The umask narrows the mode of a new folder, so the mode wanted is set in a second
            // step, which the umask does not touch.
            fs::permissions(data, c.folder);
        }
        if (c.database) {
            // The pool is a temporary and is gone after this statement, so the mode is widened on
            // a file that this test no longer has open.
            ASSERT_TRUE(db::init_database(AppHandle(data)).ok()) << c.name;
            fs::permissions(data / "stock.db", *c.database);
        }
        if (c.journal) {
            // Opening the stream creates the file and nothing is written. SQLite does not take an
            // empty journal for one to roll back, so only its mode matters here.
            std::ofstream(data / "stock.db-journal").flush();
            fs::permissions(data / "stock.db-journal", *c.journal);
        }
        auto pool = db::init_database(AppHandle(data));
        ASSERT_TRUE(pool.ok()) << c.name << ": " << pool.error_text();
        const auto mode = [](const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; };
        EXPECT_EQ(mode(data / "stock.db"), fs::perms(0600)) << c.name;
        if (c.journal) {
            EXPECT_EQ(mode(data / "stock.db-journal"), fs::perms(0600)) << c.name;
        }

        // The engine gives the journal it creates for a write the mode of the database file.
        auto lease = (*pool)->acquire();
        ASSERT_TRUE(lease.ok()) << c.name;
        // The journal is created by the first change inside the transaction, and COMMIT ends its
        // use, so its mode is read between the INSERT and the COMMIT.
        ASSERT_TRUE((*lease)->execute("BEGIN IMMEDIATE").ok()) << c.name;
        ASSERT_TRUE((*lease)->execute("INSERT INTO app_settings (key, value) VALUES ('k', 'v')").ok()) << c.name;
        ASSERT_TRUE(fs::exists(data / "stock.db-journal")) << c.name;
        EXPECT_EQ(mode(data / "stock.db-journal"), fs::perms(0600)) << c.name;
        ASSERT_TRUE((*lease)->execute("COMMIT").ok()) << c.name;
    }
}

TEST(InitDatabase, FileThatIsNoDatabaseFails) {
    TempFolder folder;
    // The file is long enough to hold a database header but has other bytes in its place, which
    // SQLite reports as code 26, SQLITE_NOTADB.
    std::ofstream(folder.path() / "stock.db") << std::string(4096, 'x');
    auto pool = db::init_database(AppHandle(folder.path()));
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.error_text(), "error returned from database: (code: 26) file is not a database");
}

TEST(InitDatabase, UnwritableFolderFailsWithTheSystemText) {
    TempFolder folder;
    std::ofstream(folder.path() / "file") << "x";
    // The parent is a regular file, so creating sub fails with ENOTDIR, 20 on Linux. Unlike a
    // missing write permission, this stops root as well.
    auto pool = db::init_database(AppHandle(folder.path() / "file" / "sub"));
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.error_text(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tovalin
