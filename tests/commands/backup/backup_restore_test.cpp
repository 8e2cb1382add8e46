#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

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
