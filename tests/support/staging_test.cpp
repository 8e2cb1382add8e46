#include "support/staging.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Staging, TheRoomIsAPrivateFolderOfItsOwn) {
    testing::TempFolder folder;
    auto room = staging::room(folder.path());
    ASSERT_TRUE(room.ok()) << room.error_text();
    EXPECT_EQ(*room, folder.path() / ".tovalin-staging");
    EXPECT_EQ(fs::status(*room).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(staging::room(folder.path()).ok()) << "an existing room is taken as it is";

    // Whatever else stands at its name is refused, a link to a folder too: nothing is made or
    // swept through it.
    testing::TempFolder other;
    const fs::path elsewhere = other.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "kept") << "x";
    fs::create_symlink(elsewhere, other.path() / ".tovalin-staging");
    EXPECT_EQ(staging::room(other.path()).error_text(), "Not a directory (os error 20)");
    EXPECT_FALSE(staging::create_file(other.path(), 0600).ok());
    staging::sweep(other.path());
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"kept"});
}

// The sweep empties the room of what killed writers left, journals with their file; a file a live
// writer holds stays with its journals; nothing outside the room is touched.
TEST(Staging, TheSweepEmptiesTheRoomButForHeldFiles) {
    testing::TempFolder folder;
    const fs::path data = folder.path();
    auto held = staging::create_file(data, 0600);
    ASSERT_TRUE(held.ok()) << held.error_text();
    const fs::path room = held->path().parent_path();
    EXPECT_EQ(fs::status(held->path()).permissions() & fs::perms::all, fs::perms(0600));
    const std::string held_name = held->path().filename().string();
    const auto put = [](const fs::path& file) { std::ofstream(file) << "x"; };
    put(held->path().string() + "-journal");
    put(held->path().string() + "-wal");
    for (const char* name : {"Ab12Cd", "Ab12Cd-journal", "Ab12Cd-shm", "Qq11Qq-wal", "anything at all", ".hidden"})
        put(room / name);
    fs::create_symlink(data / "outside", room / "link");
    ASSERT_EQ(::mkfifo((room / "pipe").c_str(), 0600), 0);
    // Names outside the room that look like what the program once staged there.
    for (const char* name : {"outside", "stock.db.restore-Ab12Cd", "company_logo.png.Qw12Er", ".partial-Xy34Zw",
                             ".report-0123abcd.tmp", ".tovalin-Ab12Cd.tmp"})
        put(data / name);

    staging::sweep(data);

    EXPECT_EQ(names_in(room), (std::vector<std::string>{held_name, held_name + "-journal", held_name + "-wal"}));
    EXPECT_EQ(names_in(data),
              (std::vector<std::string>{".partial-Xy34Zw", ".report-0123abcd.tmp", ".tovalin-Ab12Cd.tmp",
                                        ".tovalin-staging", "company_logo.png.Qw12Er", "outside",
                                        "stock.db.restore-Ab12Cd"}));
    staging::sweep(folder.path() / "absent");  // no data folder, no room: nothing to do
}

}  // namespace
}  // namespace tovalin
