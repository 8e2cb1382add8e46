#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
}  // namespace tovalin
