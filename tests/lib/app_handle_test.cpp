#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "lib/app_handle.hpp"
#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Sets (or, with nothing, unsets) an environment variable and the current folder for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value, const fs::path& current)
        : name_(name), saved_cwd_(fs::current_path()) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
        fs::current_path(current);
    }
    ~ScopedEnvironment() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
        fs::current_path(saved_cwd_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
    fs::path saved_cwd_;
};

TEST(ResolveDataDir, FallbackWhenThePlatformFolderIsUnknown) {
    struct Case {
        const char* name;
        std::optional<std::string> home;  // relative to the test's folder; nothing: unset
        std::string expected;             // relative to the test's folder, which is also the current folder
    };
    const Case cases[] = {
        {"HOME set", "home", "home/.ravelord"},
        {"HOME unset", std::nullopt, ".ravelord"},
        {"HOME not UTF-8", "home\xff", ".ravelord"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::optional<std::string> home;
        if (c.home) home = (folder.path() / *c.home).string();
        std::optional<Result<fs::path>> resolved;
        {
            ScopedEnvironment scope("HOME", home, folder.path());
            resolved.emplace(AppHandle(std::nullopt).resolve_data_dir());
            ASSERT_TRUE(resolved->ok()) << c.name << ": " << resolved->error_text();
            EXPECT_TRUE(fs::is_directory(**resolved)) << c.name;
        }
        EXPECT_EQ((folder.path() / **resolved).lexically_normal(), (folder.path() / c.expected).lexically_normal())
            << c.name;
        EXPECT_TRUE(fs::is_directory(folder.path() / c.expected)) << c.name;
    }
    EXPECT_EQ(AppHandle(std::nullopt).app_data_dir().error_text(), "unknown path");
}

TEST(CreatePrivateFolder, Cases) {
    struct Case {
        const char* name;
        const char* file;    // a regular file made first, relative to the test's folder; "" for none
        const char* folder;  // the folder to create, relative to the test's folder
        const char* error;   // "" when the folder is created (or already there)
    };
    const Case cases[] = {
        {"new, with missing parents", "", "a/b/c", ""},
        {"already there", "", ".", ""},
        {"trailing separator", "", "d/e/", ""},
        {"a file at its place", "f", "f", "File exists (os error 17)"},
        {"a file as its parent", "f", "f/sub", "Not a directory (os error 20)"},
        {"a file further up", "f", "f/sub/deeper", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        if (*c.file) std::ofstream(folder.path() / c.file) << "x";
        auto r = create_private_folder(folder.path() / c.folder);
        if (*c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error_text(), c.error) << c.name;
        } else {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
            EXPECT_TRUE(fs::is_directory(folder.path() / c.folder)) << c.name;
        }
    }
}

}  // namespace
}  // namespace tovalin
