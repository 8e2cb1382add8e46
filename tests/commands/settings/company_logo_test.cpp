/*
 * These tests drive the four logo commands directly against a temporary folder and compare each
 * reply as one piece of text, success or failure alike. A logo goes in as base64 or a data URL,
 * lands as raw bytes in the data folder, and comes back as a PNG data URL; the tests also look at
 * the disk to see what was written, kept or removed. Several put something other than a regular
 * file at the logo's path or the staging folder's and check that it is neither followed nor
 * replaced. The last test goes through the dispatcher to pin down which thread answers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "commands/registry.hpp"
#include "commands/settings/settings.hpp"
#include "lib/dispatcher.hpp"
#include "support/files.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

// The logo commands touch no database: an environment without a pool is enough.
class CompanyLogoTest : public ::testing::Test {
protected:
    fs::path data() const { return folder.path() / "data"; }
    fs::path logo() const { return data() / "company_logo.png"; }
    // Folds success and failure into one string, so a single comparison checks both which of them
    // happened and the exact JSON or message.
    std::string reply_text(const CommandResult& r) { return r ? json::write(*r) : "error: " + r.error_text(); }
    // A failed read comes back as text carrying its error, so a mismatch in a test shows why the
    // file could not be read.
    std::string stored() {
        auto bytes = files::read_all(logo());
        return bytes ? *bytes : "(none: " + bytes.error_text() + ")";
    }

    // Must stay declared before env: members are initialised in declaration order, and env's
    // initialiser calls folder.path().
    testing::TempFolder folder;
    Env env{nullptr, AppHandle(folder.path() / "data")};
};

TEST_F(CompanyLogoTest, PictureTextsAndDecoderMessages) {
    struct Case {
        const char* name;
        std::string input;
        std::string stored;   // the logo's bytes afterwards: the old ones after a failure
        const char* failure;  // nullptr when the logo is written
    };
    const std::string old_logo = "old";  // "b2xk"
    // Symbols in the messages are decimal byte values, and offsets count from the start of the
    // text given to the decoder, after trimming and after the prefix is cut. In
    // "DATA:IMAGE/PNG;BASE64," the prefix is not recognised, so decoding starts at "D" and stops
    // at the colon, byte 58, offset 4. In "aGVsbG9=" the 9 stands for 61, binary 111101, whose
    // last two bits belong to no byte and must be zero; the 8 of "aGVsbG8=" is 60, 111100, and
    // passes.
    const Case cases[] = {
        {"bare base64", "aGVsbG8=", "hello", nullptr},
        {"bare base64 with blanks and line breaks around", "\r\n  aGVsbG8=\t\n", "hello", nullptr},
        {"png data URL", "data:image/png;base64,iVBORw0KGgo=", "\x89PNG\r\n\x1a\n", nullptr},
        {"jpeg data URL stored as sent", " data:image/jpeg;base64,/9j/4A== ", "\xff\xd8\xff\xe0", nullptr},
        {"only the first marker counts", "data:image/x;base64,;base64,", old_logo,
         "Image invalide: Invalid symbol 59, offset 0."},
        {"blank text writes an empty logo", "  \n ", "", nullptr},
        {"data URL in capitals is decoded whole", "DATA:IMAGE/PNG;BASE64,aGVsbG8=", old_logo,
         "Image invalide: Invalid symbol 58, offset 4."},
        {"plain-text data URL is decoded whole", "data:image/svg+xml,<svg/>", old_logo,
         "Image invalide: Invalid symbol 58, offset 4."},
        {"line feed inside", "aGVs\nbG8=", old_logo, "Image invalide: Invalid symbol 10, offset 4."},
        {"padding left out", "aGVsbG8", old_logo, "Image invalide: Invalid padding"},
        {"last group of one symbol", "aGVsb", old_logo, "Image invalide: Invalid input length: 5"},
        {"padding after a whole group", "aGVsbG8h=", old_logo, "Image invalide: Invalid symbol 61, offset 8."},
        {"nonzero bits after the last byte", "aGVsbG9=", old_logo, "Image invalide: Invalid last symbol 57, offset 6."},
    };
    for (const auto& c : cases) {
        // Puts the known logo back before every case, so a failed one must leave "old" and no case
        // depends on what the previous one wrote.
        ASSERT_TRUE(set_company_logo(env, {"b2xk"}).ok()) << c.name;
        auto r = set_company_logo(env, {c.input});
        EXPECT_EQ(reply_text(r), c.failure ? std::string("error: ") + c.failure : "null") << c.name;
        EXPECT_EQ(stored(), c.stored) << c.name;
    }
}

TEST_F(CompanyLogoTest, ReadBackAsPngDataUrlAndRemoved) {
    // With no logo yet, both reads and the removal succeed with null; absence is not an error.
    EXPECT_EQ(reply_text(get_company_logo_path(env)), "null");
    EXPECT_EQ(reply_text(get_company_logo_data_url(env)), "null");
    EXPECT_EQ(reply_text(remove_company_logo(env)), "null");

    ASSERT_TRUE(set_company_logo(env, {"data:image/jpeg;base64,/9j/4A=="}).ok());
    // The JPEG prefix given above is not remembered: the bytes come back unchanged under a PNG
    // label.
    EXPECT_EQ(reply_text(get_company_logo_data_url(env)), "\"data:image/png;base64,/9j/4A==\"");
    EXPECT_EQ(reply_text(get_company_logo_path(env)), json::write(json::Reply(logo().string())));

    // An empty logo is still a logo: it reads back as the bare prefix, where a missing one gives
    // null.
    ASSERT_TRUE(set_company_logo(env, {""}).ok());
    EXPECT_EQ(reply_text(get_company_logo_data_url(env)), "\"data:image/png;base64,\"");

    EXPECT_EQ(reply_text(remove_company_logo(env)), "null");
    EXPECT_FALSE(fs::exists(logo()));
    EXPECT_EQ(reply_text(get_company_logo_path(env)), "null");
    EXPECT_EQ(reply_text(get_company_logo_data_url(env)), "null");
    // Only the logo file goes, and no temporary file was left beside it or in the staging room.
    EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 1);
    // The staging folder is the single entry counted above. is_empty throws if the path is
    // missing, so this line also needs the folder to outlive the removal.
    EXPECT_TRUE(fs::is_empty(data() / ".tovalin-staging"));
}

TEST_F(CompanyLogoTest, DataFolderIsMadeAgainWhenItHasGone) {
    ASSERT_TRUE(set_company_logo(env, {"aGVsbG8="}).ok());
    fs::remove_all(data());
    EXPECT_EQ(reply_text(get_company_logo_path(env)), "null");
    EXPECT_TRUE(fs::is_directory(data()));
    // Removed a second time because the path query has just recreated the folder; the write must
    // manage that by itself too.
    fs::remove_all(data());
    ASSERT_TRUE(set_company_logo(env, {"aGVsbG8="}).ok());
    EXPECT_EQ(stored(), "hello");
}

TEST_F(CompanyLogoTest, RemovalUnlinksOnlyAFile) {
    // The child folder makes the directory at the logo's path non-empty, so the checks below also
    // show that its contents survive.
    fs::create_directories(logo() / "inside");
    EXPECT_EQ(reply_text(remove_company_logo(env)), "error: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(logo() / "inside"));
    // Nor does a new logo replace the folder.
    EXPECT_EQ(reply_text(set_company_logo(env, {"aGVsbG8="})), "error: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(logo() / "inside"));
}

// The logo waits in the staging room where the data folder holds no file without a name: a room
// replaced by a link is refused by name, and the old logo stays.
TEST_F(CompanyLogoTest, AStagingRoomReplacedByALinkIsRefused) {
    // This first write creates the staging folder that is swapped for a link below, and leaves the
    // logo that must survive the refusal.
    ASSERT_TRUE(set_company_logo(env, {"aGVsbG8="}).ok());
    const fs::path room = data() / ".tovalin-staging";
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove(room);
    fs::create_symlink(elsewhere, room);
    EXPECT_EQ(reply_text(set_company_logo(env, {"b2xk"})),
              "error: Le dossier de travail de l'application, « " + room.string() +
                  " », n'est pas un dossier : un fichier ou un lien se trouve à sa place. Supprimez-le ; "
                  "l'application recréera le dossier.");
    EXPECT_EQ(stored(), "hello");
    // Nothing was written through the link either.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The logo is read on the main thread: whatever stands at its path, the read answers at once.
TEST_F(CompanyLogoTest, OnlyARegularFileIsReadAsTheLogo) {
    fs::create_directories(data());
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a plain blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(logo().c_str(), 0600), 0);
    EXPECT_EQ(reply_text(get_company_logo_data_url(env)), "error: Invalid argument (os error 22)");
    // The path query still answers with the path for a FIFO; only reading the contents is refused.
    EXPECT_EQ(reply_text(get_company_logo_path(env)), json::write(json::Reply(logo().string())));
    fs::remove(logo());
    fs::create_directories(logo());
    EXPECT_EQ(reply_text(get_company_logo_data_url(env)), "error: Is a directory (os error 21)");
}

// Only a file of the data folder itself is the logo: a link there reads as no logo, wherever it
// leads, as a picture's does; the link and what it names stay as they were.
TEST_F(CompanyLogoTest, ALinkAtTheLogosNameIsNoLogo) {
    fs::create_directories(data());
    const fs::path secret = folder.path() / "id_ed25519";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // anything reads it.
    std::ofstream(secret) << "PRIVATE KEY";
    std::ofstream(data() / "logo-copy.png") << "a picture";
    // The links lead outside the data folder, to a neighbour inside it, and to a device that never
    // reaches end of file.
    for (const fs::path& named : {secret, data() / "logo-copy.png", fs::path("/dev/zero")}) {
        fs::create_symlink(named, logo());
        EXPECT_EQ(reply_text(get_company_logo_data_url(env)), "null") << named;
        // Removes the link, not its target, and frees the name for the next round and for the real
        // file written after the loop.
        fs::remove(logo());
    }
    // Counterpart to the loop: a regular file under the same name is read, so the nulls above came
    // from the links.
    std::ofstream(logo()) << "the logo";
    EXPECT_NE(reply_text(get_company_logo_data_url(env)), "null");
}

TEST_F(CompanyLogoTest, DispatcherRunsLogoCommandsInlineAndNameCommandsAsTasks) {
    TaskRuntime runtime{1};
    Dispatcher dispatcher{env, runtime, settings_commands()};
    for (const char* name : {"set_company_logo", "remove_company_logo", "get_company_logo_path",
                             "get_company_logo_data_url"}) {
        std::optional<std::thread::id> replied_on;
        // All four commands get the same payload, though only the first has an image to store. The
        // callback holds a reference to a local of this loop, so the reply has to arrive before
        // the iteration ends.
        ASSERT_TRUE(dispatcher.dispatch_command(Call{name, json::Value{{"payload", {{"image_base64", "aGk="}}}},
                                                     nullptr, [&](Reply) { replied_on = std::this_thread::get_id(); }}));
        ASSERT_TRUE(replied_on.has_value()) << name << " replied after dispatch returned";
        // Equal thread ids show that the command replied on the caller's own thread, not on one of
        // the runtime's.
        EXPECT_EQ(*replied_on, std::this_thread::get_id()) << name;
    }
    for (const auto& entry : settings_commands()) {
        if (entry.name == "get_company_name" || entry.name == "set_company_name") {
            // The name commands are checked by their registry entry alone and are not dispatched,
            // as this env has no database pool.
            EXPECT_EQ(entry.runs, Runs::task) << entry.name;
        }
    }
}

}  // namespace
}  // namespace tovalin::commands
