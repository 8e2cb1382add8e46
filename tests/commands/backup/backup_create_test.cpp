#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "commands/backup/backup.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

class BackupCreateTest : public testing::DatabaseTest {
protected:
    std::string create(std::optional<std::string> output_path) {
        auto r = backup_create(env, {token, std::move(output_path)});
        return r ? json::write(*r) : "error: " + r.error_text();
    }
    // The default target: the fixture's clock is 2026-03-14 09:26:53 local time.
    fs::path default_target() const { return folder.path() / "data" / "backups" / "backup-20260314-092653.sqlite"; }
    static std::string quoted(const fs::path& path) { return json::write(json::Reply(path.string())); }
    static std::string categories_in(const fs::path& backup) {
        auto pool = db::Pool::open(backup);
        if (!pool) return "error: " + pool.error_text();
        auto codes = db::fetch_one(**pool, "SELECT group_concat(code) FROM categories",
                                   [](const db::Statement& row) { return row.text(0); });
        return codes ? *codes : "error: " + codes.error_text();
    }

    std::string token = sign_in();
};

TEST_F(BackupCreateTest, DefaultTargetIsTimeStampedInTheBackupsFolder) {
    add_category("C1");
    EXPECT_EQ(create(std::nullopt), quoted(default_target()));
    EXPECT_EQ(categories_in(default_target()), "C1");
    // A second backup in the same second names the same file, which the engine refuses.
    const std::string again = create(" \t ");
    EXPECT_NE(again.find("output file already exists"), std::string::npos) << again;
}

TEST_F(BackupCreateTest, ChosenTargets) {
    const fs::path other = folder.path() / "elsewhere";
    fs::create_directories(other);
    std::ofstream(other / "full.sqlite") << "not to be overwritten";
    std::ofstream(other / "empty.sqlite");
    fs::create_symlink(folder.path() / "data" / "stock.db", other / "link-to-live.db");

    struct Case {
        const char* name;
        std::optional<std::string> output_path;
        std::string expected;  // the reply, or "error: " and its text
    };
    const std::string live = (folder.path() / "data" / "stock.db").string();
    const Case cases[] = {
        {"spaces only: default name", "   ", quoted(default_target())},
        {"spaces around a path are removed", "  " + (other / "a.sqlite").string() + "\n", quoted(other / "a.sqlite")},
        {"missing folders are created", (other / "x" / "y" / "b.sqlite").string(), quoted(other / "x" / "y" / "b.sqlite")},
        {"an existing empty file is filled", (other / "empty.sqlite").string(), quoted(other / "empty.sqlite")},
        {"the live database", live, "error: La sauvegarde ne peut pas être écrite sur la base de données en service."},
        {"its journal", live + "-journal",
         "error: La sauvegarde ne peut pas être écrite sur la base de données en service."},
        {"its write-ahead log", live + "-wal",
         "error: La sauvegarde ne peut pas être écrite sur la base de données en service."},
        {"a link to it", (other / "link-to-live.db").string(),
         "error: La sauvegarde ne peut pas être écrite sur la base de données en service."},
    };
    add_category("C1");
    for (const auto& c : cases) EXPECT_EQ(create(c.output_path), c.expected) << c.name;
    EXPECT_EQ(categories_in(other / "x" / "y" / "b.sqlite"), "C1");
    EXPECT_EQ(categories_in(other / "empty.sqlite"), "C1");
    EXPECT_FALSE(fs::exists(live + "-journal"));

    const std::string full = create((other / "full.sqlite").string());
    EXPECT_EQ(full.rfind("error: error returned from database: ", 0), 0u) << full;
    std::ifstream kept(other / "full.sqlite");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not to be overwritten");
}

// The process's current folder for the length of a test.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// A relative path is read from the current folder and answered as given; the guard of the live
// database holds for it too.
TEST_F(BackupCreateTest, RelativePathsAreReadFromTheCurrentFolder) {
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    const CurrentFolder here(work);
    const std::string live = "error: La sauvegarde ne peut pas être écrite sur la base de données en service.";
    struct Case {
        const char* name;
        std::string output_path;
        fs::path written;      // where the backup must be, or empty
        std::string expected;  // the reply, or "error: " and its text
    };
    const Case cases[] = {
        {"a file name, spaces removed", " c.sqlite\t", work / "c.sqlite", quoted("c.sqlite")},
        {"missing folders are created", "backups/d.sqlite", work / "backups" / "d.sqlite", quoted("backups/d.sqlite")},
        {"a \"file:\" text is a name, not a URI", "file:e.sqlite", work / "file:e.sqlite", quoted("file:e.sqlite")},
        {"the live database", "../data/stock.db", {}, live},
        {"its journal", "../data/./stock.db-journal", {}, live},
    };
    add_category("C1");
    for (const auto& c : cases) {
        EXPECT_EQ(create(c.output_path), c.expected) << c.name;
        if (!c.written.empty()) {
            EXPECT_EQ(categories_in(c.written), "C1") << c.name;
        }
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(work)) names.push_back(entry.path().lexically_relative(work));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"backups", "backups/d.sqlite", "c.sqlite", "file:e.sqlite"}));
}

// The target is judged by what it names on disk: links are followed (also to a journal that is not
// there yet) and folders compared by identity; only a new or regular file is written.
TEST_F(BackupCreateTest, TargetsThatAreTheLiveDatabaseOrNoPlainFileAreRefused) {
    const fs::path data = folder.path() / "data";
    const fs::path other = folder.path() / "elsewhere";
    const auto traps = testing::make_output_traps(other, data);

    const std::string live = "error: La sauvegarde ne peut pas être écrite sur la base de données en service.";
    struct Case {
        const char* name;
        fs::path target;
        std::string expected;  // the reply, or "error: " and its text
    };
    const Case cases[] = {
        {"a dangling link to the journal", traps.link_to_journal, live},
        {"a relative link to the log", traps.relative_link_to_log, live},
        {"a missing folder and ..", data / "nothere" / ".." / "stock.db", live},
        {"a missing folder and .. to the journal", data / "gone" / ".." / "stock.db-journal", live},
        {"a pipe", traps.pipe, "error: Invalid argument (os error 22)"},
        {"a device that is always full", "/dev/full", "error: Invalid argument (os error 22)"},
        {"a device that swallows everything", "/dev/null", "error: Invalid argument (os error 22)"},
        {"a folder", traps.folder, "error: Is a directory (os error 21)"},
    };
    add_category("C1");
    for (const auto& c : cases) EXPECT_EQ(create(c.target.string()), c.expected) << c.name;
    EXPECT_FALSE(fs::exists(data / "stock.db-journal"));
    EXPECT_FALSE(fs::exists(data / "stock.db-wal"));
    EXPECT_TRUE(fs::is_fifo(traps.pipe));
    EXPECT_EQ(categories_in(data / "stock.db"), "C1");
}

// A target that holds anything is refused with the engine's text, whatever it holds, and nothing
// is left of the copy that was not named.
TEST_F(BackupCreateTest, ExistingTargetsAreNeverWrittenOver) {
    const fs::path other = folder.path() / "elsewhere";
    fs::create_directories(other);
    std::ofstream(other / "text.sqlite") << "not to be overwritten";
    add_category("OLD");
    ASSERT_EQ(create((other / "backup.sqlite").string()), quoted(other / "backup.sqlite"));
    add_category("NEW");
    const std::string exists = "error: error returned from database: (code: 1) output file already exists";
    EXPECT_EQ(create((other / "text.sqlite").string()), exists);
    EXPECT_EQ(create((other / "backup.sqlite").string()), exists);
    std::ifstream kept(other / "text.sqlite");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not to be overwritten");
    EXPECT_EQ(categories_in(other / "backup.sqlite"), "OLD");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(other)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"backup.sqlite", "text.sqlite"}));
}

// The copy in the making has a short name of its own: a target whose name is near the file system's
// limit of 255 bytes is written like any other.
TEST_F(BackupCreateTest, NamesNearTheFileSystemLimitAreWritten) {
    const fs::path other = folder.path() / "elsewhere";
    add_category("C1");
    for (const std::size_t length : {250u, 255u}) {
        const fs::path target = other / (std::string(length - 7, 'b') + ".sqlite");
        EXPECT_EQ(create(target.string()), quoted(target)) << length;
        EXPECT_EQ(categories_in(target), "C1") << length;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2);
}

// Backups started in the same second name the same file: one writes it, the others are refused,
// and the file is one whole copy.
TEST_F(BackupCreateTest, SameSecondBackupsOneWins) {
    add_category("C1");
    constexpr int kCalls = 4;
    std::vector<std::string> replies(kCalls);
    {
        std::vector<std::jthread> calls;
        for (int i = 0; i < kCalls; ++i) calls.emplace_back([&, i] { replies[i] = create(std::nullopt); });
    }
    std::sort(replies.begin(), replies.end());
    std::vector<std::string> expected(kCalls - 1,
                                      "error: error returned from database: (code: 1) output file already exists");
    expected.insert(expected.begin(), quoted(default_target()));
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(categories_in(default_target()), "C1");
    EXPECT_EQ(std::distance(fs::directory_iterator(default_target().parent_path()), fs::directory_iterator()), 1);
}

// The copy is built in the staging room and only then named in the target's folder: moved there on
// the same disk, copied through a file without a name to another file system (memory here). Either
// way the folder shows the whole backup or nothing, private to its owner, and the room is left
// empty.
TEST_F(BackupCreateTest, TheTargetFolderSeesOnlyTheWholeBackup) {
    const fs::path memory = fs::path("/dev/shm") / folder.path().filename();
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { fs::remove_all(folder); }
    } cleanup{memory};
    add_category("C1");
    const fs::path room = folder.path() / "data" / ".tovalin-staging";
    for (const fs::path& other : {folder.path() / "elsewhere", memory}) {
        fs::create_directories(other);
        std::ofstream(other / "empty.sqlite").close();
        for (const char* name : {"backup.sqlite", "empty.sqlite"}) {
            EXPECT_EQ(create((other / name).string()), quoted(other / name)) << other;
            EXPECT_EQ(categories_in(other / name), "C1") << other;
            EXPECT_EQ(fs::status(other / name).permissions() & fs::perms::all, fs::perms(0600)) << other;
        }
        EXPECT_EQ(create((other / "backup.sqlite").string()),
                  "error: error returned from database: (code: 1) output file already exists")
            << other;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(other)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"backup.sqlite", "empty.sqlite"})) << other;
        EXPECT_TRUE(fs::is_empty(room)) << other;
    }
}

// The staging room is emptied at every start: a backup chosen inside it, by any path, is refused.
// Put aside between two backups and replaced by a link, it is refused by name, and neither a backup
// nor a restore sends a copy through the link.
TEST_F(BackupCreateTest, TheStagingRoomIsNoTargetAndALinkInItsPlaceIsRefused) {
    const fs::path data = folder.path() / "data";
    const fs::path room = data / ".tovalin-staging";
    const fs::path other = folder.path() / "elsewhere";
    const fs::path linked = folder.path() / "linked";
    fs::create_directories(linked);
    add_category("C1");
    ASSERT_EQ(create((other / "first.sqlite").string()), quoted(other / "first.sqlite"));
    const std::string inside = "error: Ce fichier serait dans le dossier de travail de l'application, « " +
                               room.string() + " », qu'elle vide à chaque démarrage : choisissez un autre emplacement.";
    EXPECT_EQ(create((room / "b.sqlite").string()), inside);
    EXPECT_EQ(create((data / "backups" / ".." / ".tovalin-staging" / "sub" / "b.sqlite").string()), inside);
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(room), fs::recursive_directory_iterator()), 1)
        << "the folder made for the refused backup alone";

    fs::rename(room, data / "moved-room");
    fs::create_symlink(linked, room);
    const std::string refused = "error: Le dossier de travail de l'application, « " + room.string() +
                                " », n'est pas un dossier : un fichier ou un lien se trouve à sa place. Supprimez-le ; "
                                "l'application recréera le dossier.";
    EXPECT_EQ(create((other / "second.sqlite").string()), refused);
    auto restored = backup_restore(env, {token, (other / "first.sqlite").string()});
    EXPECT_EQ(restored ? "restored" : "error: " + restored.error_text(), refused);
    EXPECT_TRUE(fs::is_empty(linked));
    EXPECT_FALSE(fs::exists(other / "second.sqlite"));
}

TEST_F(BackupCreateTest, SessionIsCheckedFirst) {
    token = "";
    EXPECT_EQ(create(std::nullopt), "error: Session invalide. Veuillez vous reconnecter.");
    token = "session_00";
    EXPECT_EQ(create(std::nullopt), "error: Session expirée ou invalide.");
    EXPECT_FALSE(fs::exists(default_target()));
}

}  // namespace
}  // namespace tovalin::commands
