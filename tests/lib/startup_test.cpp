#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "lib/startup.hpp"
#include "support/staging.hpp"
#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Start-up empties the staging room, but for what a live writer holds, and takes no name anywhere
// else for the program's own: the user's files that look like what the program once staged beside
// its files, in each of its folders, all stay.
TEST(StartUp, OnlyTheStagingRoomIsSweptAndHeldFilesStay) {
    testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path room = data / ".tovalin-staging";
    for (const fs::path& made : {data / "backups", data / "exports" / ".report-00000000.tmp", data / "images", room})
        fs::create_directories(made);
    const auto put = [](const fs::path& file) { std::ofstream(file) << "x"; };
    const std::vector<std::string> look_alikes = {
        "stock.db",
        "company_logo.png",
        "company_logo.png.backup",
        "company_logo.png.orig01",
        "company_logo.png.Qw12Er",
        "stock.db.restore-backup",
        "stock.db.restore-Ab12Cd",
        "stock.db.restore-Ab12Cd-journal",
        "notes.restore-Ab12Cd",
        ".tovalin-Ab12Cd.tmp",
        "backups/.partial-backup",
        "backups/.partial-Xy34Zw",
        "backups/.partial-Xy34Zw-journal",
        "backups/.tovalin-Ab12Cd.tmp",
        "backups/backup-20260314-092653.sqlite",
        "exports/.report-mine1234.tmp",
        "exports/.report-0123abcd.tmp",
        "exports/.tovalin-Ab12Cd.tmp",
        "exports/report-products-20260314-092653.csv",
        "images/product_1.png",
        "images/product_1.png.backup",
        "images/product_2.jpg.before",
        "images/product_catalog.backup",
        "images/product_7.png.Ab12Cd",
        "images/product_7.png.Ab12Cd-wal",
    };
    for (const auto& name : look_alikes) put(data / name);
    // Left in the room by killed writers.
    for (const char* name : {"Ab12Cd", "Ab12Cd-journal", ".tovalin-Qw12Er.tmp"}) put(room / name);

    // A live writer's copy, held under its lock, with the journal the engine keeps beside it.
    auto held = staging::TemporaryDatabase::create(data);
    ASSERT_TRUE(held.ok()) << held.error_text();
    put(held->path().string() + "-journal");
    const std::string held_name = held->path().filename().string();

    // Twice, as a second start while the writer still runs.
    for (int start = 0; start < 2; ++start) remove_leftovers(AppHandle(data));

    std::vector<std::string> expected = {"backups", "exports", "exports/.report-00000000.tmp", "images",
                                         ".tovalin-staging", ".tovalin-staging/" + held_name,
                                         ".tovalin-staging/" + held_name + "-journal"};
    expected.insert(expected.end(), look_alikes.begin(), look_alikes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_under(data), expected);
}

}  // namespace
}  // namespace tovalin
