#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "commands/backup/backup.hpp"
#include "lib/startup.hpp"
#include "support/files.hpp"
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

// What killed backups, restores and exports left in the program's folders goes at the next start;
// what a live writer holds, what is no leftover, and what lies outside those folders stays.
TEST(StartUp, LeftoversOfKilledWritersGoAndHeldFilesStay) {
    testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path elsewhere = folder.path() / "elsewhere";
    for (const fs::path& made : {data / "backups", data / "exports" / ".report-00000000.tmp", data / "images", elsewhere})
        fs::create_directories(made);
    const auto put = [](const fs::path& file) { std::ofstream(file) << "x"; };
    for (const char* name :
         {"stock.db", "stock.db.restore-Ab12Cd", "stock.db.restore-Ab12Cd-journal", "stock.db.restore-Qq11Qq-journal",
          "stock.db.restore-notes.txt", "notes.restore-Ab12Cd", "backups/.partial-Xy34Zw",
          "backups/.partial-Xy34Zw-journal", "backups/.partial-notes.txt", "backups/backup-20260314-092653.sqlite",
          "exports/.report-0123abcd.tmp", "exports/report-products-20260314-092653.csv", "images/product_7.png",
          "images/product_7.png.Ab12Cd", "company_logo.png", "company_logo.png.Qw12Er"})
        put(data / name);
    put(elsewhere / ".partial-Ab12Cd");
    put(elsewhere / "outside.txt");
    fs::create_symlink(elsewhere / "outside.txt", data / "backups" / ".partial-Link00");

    // Live writers, each holding its file under its lock.
    auto staging = commands::TemporaryDatabase::create((data / "stock.db.restore-").string());
    auto partial = commands::TemporaryDatabase::create((data / "backups" / ".partial-").string());
    auto report = files::LockedFile::create([&] { return (data / "exports" / ".report-89abcdef.tmp").string(); }, 0666);
    auto picture = files::StagedFile::write(data / "images" / "product_8.png", "new picture");
    ASSERT_TRUE(staging.ok() && partial.ok() && report.ok() && picture.ok());
    put(staging->path().string() + "-journal");
    const std::string held_staging = staging->path().filename().string();
    const std::string held_partial = partial->path().filename().string();

    remove_leftovers(AppHandle(data));

    std::vector<std::string> held_picture;
    for (const auto& entry : fs::directory_iterator(data / "images"))
        if (entry.path().filename().string().starts_with("product_8.png."))
            held_picture.push_back("images/" + entry.path().filename().string());
    ASSERT_EQ(held_picture.size(), 1u);
    std::vector<std::string> expected = {"backups",
                                         "backups/.partial-Link00",
                                         "backups/.partial-notes.txt",
                                         "backups/" + held_partial,
                                         "backups/backup-20260314-092653.sqlite",
                                         "exports",
                                         "exports/.report-00000000.tmp",
                                         "exports/.report-89abcdef.tmp",
                                         "exports/report-products-20260314-092653.csv",
                                         "images",
                                         "images/product_7.png",
                                         held_picture[0],
                                         "company_logo.png",
                                         "notes.restore-Ab12Cd",
                                         "stock.db",
                                         held_staging,
                                         held_staging + "-journal",
                                         "stock.db.restore-notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_under(data), expected);
    EXPECT_EQ(files_under(elsewhere), (std::vector<std::string>{".partial-Ab12Cd", "outside.txt"}));
}

}  // namespace
}  // namespace tovalin
