/*
 * Runs the product_set_image command against a real database and data folder, and judges each call
 * by four things: the reply text, the product_images row, the bytes of the product's file, and
 * what product_get reads back. A reply of "null" stands for success. The tests go from storing,
 * replacing and removing, through refused input, to writes and transactions made to fail midway,
 * where file, row and folder must end as they began. Obstacles such as locks, size limits and
 * permissions are set up just before the call and lifted before later steps that need them gone.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "commands/products/products_fixture.hpp"
#include "db/migrate.hpp"
#include "support/base64.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

class ProductSetImageTest : public ProductsTest {
protected:
    // The picture is spliced in as raw JSON, so a caller can send null or an escaped string as it
    // stands; plain text has to go through quoted() first. An id of 0 selects the fixture's own
    // product.
    Reply set_image(const std::string& picture_json, const Env* with = nullptr, std::int64_t id = 0) {
        return call("product_set_image",
                    R"({"payload":{"token":")" + token + R"(","product_id":)" + std::to_string(id ? id : product) +
                        R"(,"image_base64":)" + picture_json + "}}",
                    with);
    }
    static std::string quoted(const std::string& text) { return json::Value(text).dump(); }
    // A file that cannot be opened reads as "", the same as an empty one, so a comparison with ""
    // alone does not show that the file exists.
    std::string file_content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    json::Value detail() {
        return json::Value::parse(call("product_get", R"({"id":)" + std::to_string(product) + "}").text);
    }
    // The names in the pictures' folder, sorted.
    std::string folder_names() {
        // Each name is followed by a space, so one file gives "name.png " and an empty folder
        // gives "". A missing folder makes directory_iterator throw, so a result of "" also shows
        // that the folder exists.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(images)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& name : names) out += name + " ";
        return out;
    }

    // Members are initialised in the order they are declared: picture is built from both product
    // and images, so it has to stay last.
    std::int64_t product = add_product("P", add_category("C"));
    fs::path images = folder.path() / "data" / "images";
    fs::path picture = images / ("product_" + std::to_string(product) + ".png");
};

TEST_F(ProductSetImageTest, SetReplaceAndRemove) {
    // The length is given because of the zero byte: without it the string would stop after the 8
    // bytes before it and lose "first".
    const std::string first("\x89PNG\r\n\x1a\n\0first", 14), second = "GIF89a second";
    // Blanks around the text are dropped before decoding; a line break inside it is an error, as
    // RefusedPictureWritesNothing shows.
    EXPECT_EQ(set_image(quoted("  " + base64::png_data_url(first) + "\r\n")).text, "null");
    EXPECT_EQ(file_content(picture), first);
    EXPECT_EQ(scalar("SELECT file_path || '|' || is_primary || '|' || sort_order FROM product_images"),
              picture.string() + "|1|0");
    EXPECT_EQ(detail()["image_data_url"], base64::png_data_url(first));
    EXPECT_EQ(detail()["image_path"], picture.string());

    // Any image type, or bare base64, is stored under the product's ".png" name.
    EXPECT_EQ(set_image(quoted("data:image/jpeg;base64," + base64::encode(second))).text, "null");
    EXPECT_EQ(set_image(quoted(base64::encode(second))).text, "null");
    EXPECT_EQ(file_content(picture), second);
    EXPECT_EQ(count("product_images"), 1);
    // The stored bytes are a GIF, yet they are handed back labelled as PNG: the label does not
    // depend on the content.
    EXPECT_EQ(detail()["image_data_url"], base64::png_data_url(second));
    EXPECT_EQ(folder_names(), "product_" + std::to_string(product) + ".png ");

    // Nothing after the marker: an empty picture.
    EXPECT_EQ(set_image(quoted("data:image/png;base64,")).text, "null");
    EXPECT_EQ(file_content(picture), "");
    // This tells an empty file from a missing one, which would read back as null here.
    EXPECT_EQ(detail()["image_data_url"], "data:image/png;base64,");

    // Removal deletes the row and leaves the file.
    const std::string removals[] = {"null", R"("")", "\" \\n\\t \\u00a0\""};
    for (const auto& removal : removals) {
        // Stored anew in each round, so that every form of removal has a row to delete.
        ASSERT_EQ(set_image(quoted(base64::png_data_url(first))).text, "null") << removal;
        EXPECT_EQ(set_image(removal).text, "null") << removal;
        EXPECT_EQ(count("product_images"), 0) << removal;
        EXPECT_EQ(file_content(picture), first) << removal;
        EXPECT_EQ(detail()["image_path"], nullptr) << removal;
    }
    // A missing image_base64 counts as null. The loop has already deleted the row, so this also
    // shows that removing nothing succeeds.
    EXPECT_EQ(call("product_set_image", R"({"payload":{"token":")" + token + R"(","product_id":)" +
                                            std::to_string(product) + "}}")
                  .text,
              "null");
}

TEST_F(ProductSetImageTest, RefusedPictureWritesNothing) {
    struct Case {
        const char* name;
        const char* picture;
        const char* reply;
    };
    // Offsets count from the start of what is decoded. In "Zm 9v" the space (32) is at 2, after
    // the marker has been cut off; without a marker the whole text is decoded, so "data" passes as
    // base64 and the colon (58) fails at 4. In "Zh==" the h stands for 33, binary 100001, whose
    // last four bits belong to no byte and must be zero.
    const Case cases[] = {
        {"offset counted inside the data URL's base64", "data:image/png;base64,Zm 9v",
         "Image invalide: Invalid symbol 32, offset 2."},
        {"bare base64 with a line break", "Zm9v\nZm9v", "Image invalide: Invalid symbol 10, offset 4."},
        {"no marker: the colon is no base64", "data:image/png,Zm9v", "Image invalide: Invalid symbol 58, offset 4."},
        {"capital letters: no data URL", "DATA:IMAGE/PNG;BASE64,Zm9v", "Image invalide: Invalid symbol 58, offset 4."},
        {"missing padding", "data:image/png;base64,Zm8", "Image invalide: Invalid padding"},
        {"length", "Zm9vZ", "Image invalide: Invalid input length: 5"},
        {"unused bits", "Zh==", "Image invalide: Invalid last symbol 104, offset 1."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set_image(quoted(c.picture)).text, c.reply) << c.name;
        // Existence is checked rather than content, since file_content gives "" for a missing file
        // too.
        EXPECT_FALSE(fs::exists(picture)) << c.name;
        EXPECT_EQ(count("product_images"), 0) << c.name;
    }
}

TEST_F(ProductSetImageTest, SessionAndFolderFailures) {
    struct Case {
        const char* name;
        std::string token;
        const char* reply;
    };
    const Case cases[] = {
        {"empty token, before the picture is looked at", "", "Session invalide. Veuillez vous reconnecter."},
        {"unknown token", "session_unknown", "Session expirée ou invalide."},
    };
    for (const auto& c : cases) {
        // The picture text would fail to decode, so a reply about the session shows that the token
        // is checked first.
        const std::string payload = R"({"payload":{"token":")" + c.token + R"(","product_id":)" +
                                    std::to_string(product) + R"(,"image_base64":"not base64"}})";
        EXPECT_EQ(call("product_set_image", payload).text, c.reply) << c.name;
    }
    // An array is taken as the struct's fields in order, so two elements fall short of three. The
    // shape is refused before "a" is tried as a token.
    EXPECT_EQ(call("product_set_image", R"({"payload":["a",1]})").text,
              "invalid args `payload` for command `product_set_image`: invalid length 2, expected struct "
              "ProductImageSetPayload with 3 elements");

    // No platform folder: no fallback under HOME; a removal needs no folder.
    const Env unresolved{env.pool, AppHandle(std::nullopt)};
    EXPECT_EQ(set_image(quoted("Zm9v"), &unresolved).text, "unknown path");
    EXPECT_EQ(set_image("null", &unresolved).text, "null");

    // A file where the pictures' folder must be.
    std::ofstream(images.string()) << "x";
    EXPECT_EQ(set_image(quoted("Zm9v")).text, "File exists (os error 17)");
    EXPECT_EQ(count("product_images"), 0);
}

TEST_F(ProductSetImageTest, UnknownProductLeavesNoFileAndNoRow) {
    const std::int64_t unknown = 999;
    // 787 is SQLite's extended code for a broken foreign key: 19 for a constraint, plus 3 * 256.
    EXPECT_EQ(set_image(quoted("Zm9v"), nullptr, unknown).text,
              "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(folder_names(), "");
    EXPECT_EQ(count("product_images"), 0);
    // A removal inserts no row, so there is no foreign key to break and an unknown product is no
    // error.
    EXPECT_EQ(set_image("null", nullptr, unknown).text, "null");
}

// Writes beyond a file-size limit fail as a full disk would, also for root. The limit and the
// signal it raises are the process's, so both are put back at the end.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, because its default action ends the
    // process. Once it is ignored, a write past the limit fails with EFBIG, the "os error 27"
    // expected below.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit is lowered. A process may raise it again up to the hard limit
        // without privileges, which the destructor relies on.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so that no write can meet it once the signal has its old
        // handler again.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// A write that fails as on a full disk, of the new picture or of the copy of the old one kept to
// be put back, fails the call before anything changes.
TEST_F(ProductSetImageTest, FailedWriteKeepsTheOldPicture) {
    const std::string small = "a small picture";
    // 262144 bytes against a limit of 65536, while the small picture has 15. In each case exactly
    // one of the two files is too big, which settles which write fails.
    const std::string large(256 * 1024, 'x');
    struct Case {
        const char* name;
        // References to the strings above, so the large picture is not copied into the table.
        const std::string& old_picture;
        const std::string& new_picture;
    };
    const Case cases[] = {
        {"the new picture beyond the limit", small, large},
        {"the old picture's copy beyond the limit", large, small},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(set_image(quoted(base64::encode(c.old_picture))).text, "null") << c.name;
        // Old and new pictures share one file_path, so id and created_at are what can give away a
        // row that was replaced.
        const std::string row = scalar("SELECT id || file_path || created_at FROM product_images");
        std::string reply;
        {
            // The limit holds for every file the process writes. The old picture, large in the
            // second case, is therefore stored before this block, and the checks run after it.
            const FileSizeLimit limit(64 * 1024);
            reply = set_image(quoted(base64::encode(c.new_picture))).text;
        }
        EXPECT_EQ(reply, "File too large (os error 27)") << c.name;
        // Compared whole, not printed: a picture of 256 KB.
        EXPECT_TRUE(file_content(picture) == c.old_picture) << c.name;
        EXPECT_EQ(folder_names(), "product_" + std::to_string(product) + ".png ") << c.name << ": no temporary file left";
        // is_empty throws when the folder is missing, so the staging folder itself has to outlive
        // the failed call.
        EXPECT_TRUE(fs::is_empty(folder.path() / "data" / ".tovalin-staging")) << c.name;
        EXPECT_EQ(scalar("SELECT id || file_path || created_at FROM product_images"), row) << c.name;
        EXPECT_TRUE(detail()["image_data_url"] == base64::png_data_url(c.old_picture)) << c.name;
    }
}

// When the rows cannot be written or committed, the product's file holds the old picture in the
// end: the old picture, its row and the folder stay exactly as they were.
TEST_F(ProductSetImageTest, FailedTransactionKeepsTheOldPicture) {
    using namespace std::chrono_literals;
    const std::string old_picture = "the old picture";
    ASSERT_EQ(set_image(quoted(base64::encode(old_picture))).text, "null");
    const std::string row = scalar("SELECT id || '|' || file_path || '|' || created_at FROM product_images");
    // The same data folder through a pool that waits 50 ms for a lock instead of 5 s.
    auto quick = db::init_database(env.app, {.busy_timeout = 50ms});
    ASSERT_TRUE(quick.ok()) << quick.error_text();
    // Only the call under test uses this pool; the checks go on reading through the fixture's own.
    const Env impatient{*quick, env.app};

    struct Case {
        const char* name;
        // std::function needs callables that can be copied, so the answers below hold their
        // connection or limit in a shared_ptr, which also keeps the obstacle alive until it is
        // cleared.
        std::function<std::function<void()>()> obstruct;  // answers what removes the obstacle
    };
    const Case cases[] = {
        {"another process holds the write lock",
         [&]() -> std::function<void()> {
             auto opened = db::Connection::open(folder.path() / "data" / "stock.db");
             EXPECT_TRUE(opened.ok());
             std::shared_ptr<db::Connection> other = std::move(*opened);
             // BEGIN IMMEDIATE takes the write lock at once, before any statement writes, so the
             // call waits its 50 ms and gives up.
             EXPECT_TRUE(other->execute("BEGIN IMMEDIATE").ok());
             return [other] { EXPECT_TRUE(other->execute("ROLLBACK").ok()); };
         }},
        {"the database file cannot grow (as on a full disk)",
         [&]() -> std::function<void()> {
             // The new picture has 15 bytes and fits under this limit, so the failure comes from
             // the database file and not from the picture.
             auto limit = std::make_shared<FileSizeLimit>(4096);
             // The reset lifts the limit when the answer is called. Left to the destructor, it
             // would last through the checks, to the end of the round.
             return [limit]() mutable { limit.reset(); };
         }},
        {"another process reads while the rows would be committed, once the picture is in place",
         [&]() -> std::function<void()> {
             auto opened = db::Connection::open(folder.path() / "data" / "stock.db");
             EXPECT_TRUE(opened.ok());
             std::shared_ptr<db::Connection> other = std::move(*opened);
             EXPECT_TRUE(other->execute("BEGIN").ok());
             // A plain BEGIN takes no lock in SQLite; this read does, and holds it until COMMIT.
             // The writer gets as far as its own commit before it is stopped, so the old picture
             // has to be put back over the new one.
             EXPECT_EQ(other->execute("SELECT count(*) FROM product_images").ok(), true);
             return [other] { EXPECT_TRUE(other->execute("COMMIT").ok()); };
         }},
    };
    // The old picture is stored once, before the loop, so each case also relies on the one before
    // it having changed nothing.
    for (const auto& c : cases) {
        auto clear = c.obstruct();
        const Reply reply = set_image(quoted(base64::encode("the new picture")), &impatient);
        // Cleared before the checks, which read the same database and would otherwise run with the
        // obstacle in place.
        clear();
        EXPECT_FALSE(reply.ok) << c.name << ": " << reply.text;
        EXPECT_NE(reply.text.find("error returned from database"), std::string::npos) << c.name << ": " << reply.text;
        EXPECT_EQ(file_content(picture), old_picture) << c.name;
        EXPECT_EQ(scalar("SELECT id || '|' || file_path || '|' || created_at FROM product_images"), row) << c.name;
        EXPECT_EQ(detail()["image_data_url"], base64::png_data_url(old_picture)) << c.name;
        EXPECT_EQ(folder_names(), picture.filename().string() + " ") << c.name << ": no temporary file left";
    }
}

// Whatever keeps the new picture from its place, the call fails and changes nothing: the product's
// row and what stands at the picture's name stay as they were, and no file is left in the making.
// A link at the picture's name keeps nothing from its place: it is replaced, never written through.
TEST_F(ProductSetImageTest, APictureThatCannotBePlacedChangesNothing) {
    const fs::path outside = folder.path() / "outside.png";
    const fs::path room = folder.path() / "data" / ".tovalin-staging";
    const fs::path elsewhere = folder.path() / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> obstruct;
        std::optional<std::string> failure;  // the reply, or nothing when the picture is placed
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a folder at the picture's name",
         [&] {
             fs::remove(picture);
             // The file has to go first, as no folder can be made beneath it. The inner folder
             // lets the check notice if the one at the picture's name was emptied or replaced.
             fs::create_directories(picture / "inside");
         },
         "Is a directory (os error 21)", [&] { EXPECT_TRUE(fs::is_directory(picture / "inside")); }},
        {"a pictures' folder that cannot be written", [&] { fs::permissions(images, fs::perms(0500)); },
         "Permission denied (os error 13)",
         [&] {
             // Given back here, or the next round could not store its picture.
             fs::permissions(images, fs::perms(0700));
             EXPECT_EQ(file_content(picture), "the old picture");
         }},
        {"a link at the picture's name",
         [&] {
             std::ofstream(outside) << "the user's own file";
             fs::remove(picture);
             fs::create_symlink(outside, picture);
         },
         std::nullopt,
         [&] {
             // A write that followed the link would have changed this file instead of replacing
             // the link.
             EXPECT_EQ(file_content(outside), "the user's own file");
             EXPECT_FALSE(fs::is_symlink(picture));
             EXPECT_EQ(file_content(picture), "the new picture");
         }},
        {"the staging room replaced by a link",
         [&] {
             fs::remove(room);
             fs::create_directories(elsewhere);
             fs::create_symlink(elsewhere, room);
         },
         "Le dossier de travail de l'application, « " + room.string() +
             " », n'est pas un dossier : un fichier ou un lien se trouve à sa place. Supprimez-le ; l'application "
             "recréera le dossier.",
         [&] {
             EXPECT_TRUE(fs::is_empty(elsewhere));
             // remove takes away the link and not its target. The real folder is put back because
             // the staging check at the end of the round looks there.
             fs::remove(room);
             fs::create_directory(room);
         }},
    };
    for (const auto& c : cases) {
        // remove_all, since the first case leaves a folder with content at the picture's name.
        if (fs::exists(picture)) fs::remove_all(picture);
        ASSERT_EQ(set_image(quoted(base64::encode("the old picture"))).text, "null") << c.name;
        const std::string row = scalar("SELECT id || '|' || file_path || '|' || created_at FROM product_images");
        c.obstruct();
        std::string reply;
        {
            // Root passes over permission bits, so without this the folder set to 0500 would not
            // refuse the write when the tests run as root.
            const testing::WithoutFilePowers as_any_user;
            reply = set_image(quoted(base64::encode("the new picture"))).text;
        }
        EXPECT_EQ(reply, c.failure.value_or("null")) << c.name;
        // The row may change when the picture is placed, as in the link case; that there is
        // exactly one holds either way.
        if (c.failure) {
            EXPECT_EQ(scalar("SELECT id || '|' || file_path || '|' || created_at FROM product_images"), row) << c.name;
        }
        EXPECT_EQ(count("product_images"), 1) << c.name;
        c.check();
        EXPECT_EQ(folder_names(), picture.filename().string() + " ") << c.name << ": no file left in the making";
        EXPECT_TRUE(fs::is_empty(folder.path() / "data" / ".tovalin-staging")) << c.name;
    }
}

// The pictures' folder holds the user's files too, copies kept by hand among them: a picture
// written there touches no other name, whatever it looks like.
TEST_F(ProductSetImageTest, OtherFilesInThePicturesFolderAreLeftAlone) {
    fs::create_directories(images);
    const std::string own = picture.filename().string();
    // Names that look like backups, journals or temporary files, including some that begin with
    // the picture's own name: a cleanup by pattern or prefix would take them.
    const std::vector<std::string> others = {own + ".backup", own + ".k1LLed", own + ".Ab12Cd-journal",
                                             "product_2.jpg.before", "product_catalog.backup", ".tovalin-Ab12Cd.tmp",
                                             "product_1.png.orig01"};
    for (const auto& name : others) std::ofstream(images / name) << "the user's";
    EXPECT_EQ(set_image(quoted(base64::encode("whole"))).text, "null");
    EXPECT_EQ(file_content(picture), "whole");
    std::vector<std::string> expected = others;
    expected.push_back(own);
    // Sorted bytewise like folder_names, so the two lists can be compared as text.
    std::sort(expected.begin(), expected.end());
    std::string listed;
    for (const auto& name : expected) listed += name + " ";
    EXPECT_EQ(folder_names(), listed);
}

// A data folder whose name is not UTF-8: the recorded path replaces the stray byte by U+FFFD, so
// replies stay valid JSON (the picture then reads as missing).
TEST_F(ProductSetImageTest, PathThatIsNotUtf8IsRecordedAsValidText) {
    // The literal is split because a hex escape takes in every hex digit that follows: the "a" of
    // "ata" would become part of it.
    const Env odd{env.pool, AppHandle(folder.path() / "d\xff" "ata")};
    EXPECT_EQ(set_image(quoted("Zm9v"), &odd).text, "null");
    // "Zm9v" decodes to "foo". The file lies under the real name with the stray byte; only the
    // recorded text differs.
    EXPECT_EQ(file_content(folder.path() / "d\xff" "ata" / "images" / picture.filename()), "foo");
    const std::string expected = (folder.path() / "d\xef\xbf\xbd" "ata" / "images" / picture.filename()).string();
    EXPECT_EQ(scalar("SELECT file_path FROM product_images"), expected);
    const Reply listed = call("products_list", "{}");
    ASSERT_TRUE(listed.ok) << listed.text;
    EXPECT_EQ(detail()["image_path"], expected);
    // The recorded path names no existing file, so the picture reads as null while image_path is
    // still reported.
    EXPECT_EQ(detail()["image_data_url"], nullptr);
}

}  // namespace
}  // namespace tovalin::commands
