#pragma once
// Shared test fixtures: a temporary data folder with a migrated database, and a signed-in session
// made directly in the tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "db/migrate.hpp"
#include "db/query.hpp"
#include "lib/command.hpp"

namespace tovalin::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The clock every fixture uses: 2026-03-14 09:26:53 local time.
std::chrono::system_clock::time_point fixed_time();

// What may stand where an output file is asked to go, beside the data folder `data` (which holds
// stock.db): a dangling link to the database's journal, a relative dangling link to its
// write-ahead log, a named pipe and a folder, all in the new folder `folder`.
struct OutputTraps {
    std::filesystem::path link_to_journal;
    std::filesystem::path relative_link_to_log;
    std::filesystem::path pipe;
    std::filesystem::path folder;
};
OutputTraps make_output_traps(const std::filesystem::path& folder, const std::filesystem::path& data);

// Takes from the calling thread, while this lives, the powers by which root passes file permissions
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER), so that a folder without write permission
// refuses a test run as root as it refuses any user. Capabilities belong to each thread: other
// threads keep theirs. Nothing changes for a user who has none.
class WithoutFilePowers {
public:
    WithoutFilePowers();
    ~WithoutFilePowers();
    WithoutFilePowers(const WithoutFilePowers&) = delete;
    WithoutFilePowers& operator=(const WithoutFilePowers&) = delete;

private:
    std::uint32_t saved_[2] = {0, 0};  // the effective sets, in the kernel's two words
    bool taken_ = false;
};

// A test with its own data folder and a migrated stock.db in it, reached through `env`.
class DatabaseTest : public ::testing::Test {
protected:
    DatabaseTest();

    db::Pool& pool() { return *env.pool; }
    // Runs one statement and fails the test when it fails; answers the rows changed.
    std::int64_t exec(const std::string& sql);
    // The first column of the first row as text ("" for NULL or no row).
    std::string scalar(const std::string& sql);

    // Makes a user and an open session for it; answers the session token.
    std::string sign_in(const std::string& username = "admin");

    // Rows made directly in the tables, for tests of the commands that read them. Each answers
    // the new id; a movement needs a user, made on first use.
    std::int64_t add_category(const std::string& code);
    std::int64_t add_product(const std::string& code, std::int64_t category_id, double stock_minimum = 0,
                             int is_active = 1);
    std::int64_t add_movement(std::int64_t product_id, const std::string& type, double quantity,
                              bool cancelled = false, const std::string& created_at = "");

    TempFolder folder;
    Env env;
};

}  // namespace tovalin::testing
