#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

namespace fs = std::filesystem;

TEST(Files, ReplaceWritesWholeAndReadsBack) {
    testing::TempFolder folder;
    const fs::path file = folder.path() / "logo.png";
    ASSERT_TRUE(files::replace_with(file, "first").ok());
    ASSERT_TRUE(files::replace_with(file, std::string("\0second\xff", 8)).ok());
    auto bytes = files::read_all(file);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, std::string("\0second\xff", 8));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    ASSERT_TRUE(files::sync_to_disk(file).ok());
}

TEST(Files, FailedReplaceKeepsTheOldContentAndLeavesNoTemporaryFile) {
    testing::TempFolder folder;
    const fs::path target = folder.path() / "target";
    fs::create_directories(target / "inside");  // rename cannot put a file over a folder
    EXPECT_EQ(files::replace_with(target, "new").error_text(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(files::replace_with(folder.path() / "gone" / "x", "new").error_text(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(files::read_all(folder.path() / "absent").error_text(), "No such file or directory (os error 2)");
}

// A pipe or a device is looked at, never read: the call answers at once.
// A staged file stays out of sight until it is put in place; the cleaner removes only the staged
// files that no writer holds, and nothing else that stands in the folder.
TEST(Files, StagedFilesAndTheirCleaner) {
    testing::TempFolder folder;
    const fs::path target = folder.path() / "product_1.png";
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder.path())) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        std::string out;
        for (const auto& name : found) out += name + " ";
        return out;
    };
    ASSERT_TRUE(files::replace_with(target, "old").ok());
    std::ofstream(folder.path() / "product_2.png.Zq9xW1") << "left by a killed writer";
    std::ofstream(folder.path() / "product_2.png") << "a picture";
    std::ofstream(folder.path() / "short.ab") << "not a staging name";
    std::ofstream(folder.path() / "notes.backup") << "another prefix";
    std::ofstream(folder.path() / "product_3.png.ab-cde") << "not a staging name";
    ASSERT_EQ(::mkfifo((folder.path() / "product_pipe.AbCdEf").c_str(), 0600), 0);
    fs::create_directory(folder.path() / "product_folder.AbCdEf");
    fs::create_symlink(target, folder.path() / "product_link.AbCdEf");

    {
        auto staged = files::StagedFile::write(target, "new");
        ASSERT_TRUE(staged.ok()) << staged.error_text();
        EXPECT_EQ(*files::read_all(target), "old");
        files::remove_stale_staged_files(folder.path(), "product_");
        const std::string listed = names();
        EXPECT_EQ(listed.find("product_2.png.Zq9xW1"), std::string::npos) << listed;
        EXPECT_NE(listed.find("product_1.png."), std::string::npos) << "a live writer's file is kept: " << listed;
        ASSERT_TRUE(staged->put_in_place().ok());
        EXPECT_EQ(*files::read_all(target), "new");
    }
    {
        auto dropped = files::StagedFile::write(target, "never shown");
        ASSERT_TRUE(dropped.ok());
    }
    EXPECT_EQ(*files::read_all(target), "new");
    EXPECT_EQ(names(),
              "notes.backup product_1.png product_2.png product_3.png.ab-cde product_folder.AbCdEf "
              "product_link.AbCdEf product_pipe.AbCdEf short.ab ");
}

TEST(Files, OnlyRegularFilesAreRead) {
    testing::TempFolder folder;
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    fs::create_directories(folder.path() / "folder");
    std::ofstream(folder.path() / "file") << "bytes";
    fs::create_symlink(folder.path() / "file", folder.path() / "link");
    struct Case {
        const char* name;
        fs::path path;
        std::string read;  // the content, or the failure text
    };
    const Case cases[] = {
        {"a file", folder.path() / "file", "bytes"},
        {"a link to a file", folder.path() / "link", "bytes"},
        {"a pipe", folder.path() / "pipe", "Invalid argument (os error 22)"},
        {"a device", "/dev/zero", "Invalid argument (os error 22)"},
        {"a folder", folder.path() / "folder", "Is a directory (os error 21)"},
        {"nothing", folder.path() / "absent", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto bytes = files::read_all(c.path);
        EXPECT_EQ(bytes ? *bytes : bytes.error_text(), c.read) << c.name;
        auto regular = files::require_regular_or_absent(c.path);
        EXPECT_EQ(regular ? "" : regular.error_text(), bytes || c.read.starts_with("No such") ? "" : c.read) << c.name;
    }
}

// Whether an output lands on the database or a journal is a matter of what the path names on disk,
// not of its text.
TEST(Files, OutputsThatLandOnTheDatabaseAreRecognised) {
    testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path other = folder.path() / "other";
    fs::create_directories(data / "sub");
    fs::create_directories(other);
    const fs::path database = data / "stock.db";
    std::ofstream(database) << "db";
    fs::create_symlink(data / "stock.db-journal", other / "dangling-journal");
    fs::create_symlink("../data/stock.db-wal", other / "relative-wal");
    fs::create_symlink(other / "dangling-journal", other / "link-to-link");
    fs::create_symlink(data, folder.path() / "data-link");
    fs::create_hard_link(database, other / "hard");
    fs::create_symlink(other / "loop", other / "loop");
    fs::create_symlink(other / "elsewhere", other / "dangling-elsewhere");
    struct Case {
        const char* name;
        fs::path target;
        std::string lands;  // "yes", "no", or the failure text
    };
    const Case cases[] = {
        {"the database", database, "yes"},
        {"its journal, not there", data / "stock.db-journal", "yes"},
        {"its shared memory", data / "stock.db-shm", "yes"},
        {"through a folder and ..", data / "sub" / ".." / "stock.db", "yes"},
        {"through a linked folder", folder.path() / "data-link" / "stock.db-wal", "yes"},
        {"a dangling link to the journal", other / "dangling-journal", "yes"},
        {"a relative link to the log", other / "relative-wal", "yes"},
        {"a link to that link", other / "link-to-link", "yes"},
        {"a hard link", other / "hard", "yes"},
        {"another name beside it", data / "stock.db.csv", "no"},
        {"a journal's name elsewhere", other / "stock.db-journal", "no"},
        {"a dangling link elsewhere", other / "dangling-elsewhere", "no"},
        {"a folder that is missing", data / "missing" / ".." / "stock.db", "no"},
        {"a loop of links", other / "loop", "Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& c : cases) {
        auto lands = files::lands_on_database(c.target, database);
        EXPECT_EQ(lands ? (*lands ? "yes" : "no") : lands.error_text(), c.lands) << c.name;
    }
}

}  // namespace
}  // namespace tovalin
