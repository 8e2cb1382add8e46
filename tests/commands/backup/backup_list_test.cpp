#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "commands/backup/backup.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

class BackupListTest : public ::testing::Test {
protected:
    fs::path backups() const { return folder.path() / "data" / "backups"; }

    // A file of `size` bytes last written at the given local time.
    void write_file(const std::string& name, std::size_t size, int year, int month, int day, int hour, int minute,
                    int second) {
        std::ofstream(backups() / name) << std::string(size, 'x');
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (backups() / name).c_str(), times, 0), 0) << name;
    }

    std::string list() {
        auto r = backup_list(env);
        return r ? json::write(*r) : "error: " + r.error_text();
    }
    std::string entry(const std::string& name, const std::string& modified, std::size_t size) const {
        return json::write(json::Reply{
            {"name", name}, {"path", (backups() / name).string()}, {"modified", modified}, {"size", size}});
    }

    testing::TempFolder folder;
    Env env{nullptr, AppHandle(folder.path() / "data")};
};

TEST_F(BackupListTest, EmptyFolderIsCreatedAndListsNothing) {
    EXPECT_EQ(list(), "[]");
    EXPECT_TRUE(fs::is_directory(backups()));
}

TEST_F(BackupListTest, RegularFilesNewestFirstByMinuteInListingOrderWithinOne) {
    fs::create_directories(backups() / "sub.sqlite");
    write_file("old.sqlite", 10, 2025, 12, 31, 23, 59, 59);
    write_file("notes.txt", 3, 2026, 3, 15, 8, 0, 0);
    write_file("same-minute-a.sqlite", 11, 2026, 3, 14, 9, 26, 0);
    write_file("same-minute-b.sqlite", 11, 2026, 3, 14, 9, 26, 0);
    fs::create_symlink(backups() / "old.sqlite", backups() / "link.sqlite");

    // Within one minute the folder's own order holds: the later second goes to the file listed
    // second, which a sort on the full time would put first.
    std::vector<std::string> same_minute;
    for (const auto& e : fs::directory_iterator(backups())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("same-minute")) same_minute.push_back(name);
    }
    ASSERT_EQ(same_minute.size(), 2u);
    write_file(same_minute[0], 11, 2026, 3, 14, 9, 26, 5);
    write_file(same_minute[1], 11, 2026, 3, 14, 9, 26, 50);
    const std::string expected = "[" + entry("notes.txt", "2026-03-15 08:00", 3) + "," +
                                 entry(same_minute[0], "2026-03-14 09:26", 11) + "," +
                                 entry(same_minute[1], "2026-03-14 09:26", 11) + "," +
                                 entry("old.sqlite", "2025-12-31 23:59", 10) + "]";
    EXPECT_EQ(list(), expected);
}

// A backup being written has no name in the folder, so every file there counts, whatever its name:
// one the user named ".partial-backup" is a backup like the others.
TEST_F(BackupListTest, EveryFileIsListedWhateverItsName) {
    fs::create_directories(backups());
    write_file(".partial-backup", 4096, 2026, 3, 14, 9, 26, 53);
    write_file(".hidden.sqlite", 5, 2026, 3, 14, 9, 0, 0);
    EXPECT_EQ(list(), "[" + entry(".partial-backup", "2026-03-14 09:26", 4096) + "," +
                          entry(".hidden.sqlite", "2026-03-14 09:00", 5) + "]");
}

// A time is read in whole seconds, so a date past 2262 (the end of a nanosecond count) is shown
// as it is and sorts first. Some file systems keep times only up to a limit (ext4: 2446); the file
// is listed at the time the file system kept.
TEST_F(BackupListTest, FilesDatedFarAheadAreShownAndSortedByTheirDate) {
    fs::create_directories(backups());
    write_file("now.sqlite", 1, 2026, 3, 14, 9, 26, 53);
    write_file("2300.sqlite", 2, 2300, 6, 1, 12, 0, 0);
    write_file("3000.sqlite", 3, 3000, 1, 1, 0, 0, 0);
    struct stat kept {};
    ASSERT_EQ(::stat((backups() / "3000.sqlite").c_str(), &kept), 0);
    std::tm local{};
    ASSERT_NE(localtime_r(&kept.st_mtim.tv_sec, &local), nullptr);
    char far[32];
    std::strftime(far, sizeof far, "%Y-%m-%d %H:%M", &local);
    EXPECT_EQ(list(), "[" + entry("3000.sqlite", far, 3) + "," + entry("2300.sqlite", "2300-06-01 12:00", 2) + "," +
                          entry("now.sqlite", "2026-03-14 09:26", 1) + "]");
}

TEST_F(BackupListTest, NameThatIsNotUtf8) {
    fs::create_directories(backups());
    write_file("caf\xE9.sqlite", 1, 2026, 1, 2, 3, 4, 5);
    EXPECT_EQ(list(), "[" + json::write(json::Reply{{"name", "backup.sqlite"},
                                                    {"path", (backups() / "caf\uFFFD.sqlite").string()},
                                                    {"modified", "2026-01-02 03:04"},
                                                    {"size", 1}}) +
                          "]");
}

TEST_F(BackupListTest, UnresolvedPlatformFolderHasNoFallback) {
    env.app = AppHandle(std::nullopt);
    EXPECT_EQ(list(), "error: unknown path");
}

}  // namespace
}  // namespace tovalin::commands
