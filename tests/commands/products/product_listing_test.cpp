#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <algorithm>
#include <map>
#include <set>
#include <random>

#include "commands/products/pictures.hpp"
#include "commands/products/products_fixture.hpp"
#include "lib/page_reply_limit.hpp"
#include "support/base64.hpp"
#include "support/json_ascii.hpp"

namespace tovalin::commands {
namespace {

class ProductListingTest : public ProductsTest {
protected:
    // The codes of a products_list reply, in order.
    std::string codes(const std::string& args) {
        const Reply reply = call("products_list", args);
        EXPECT_TRUE(reply.ok) << reply.text;
        std::string out;
        for (const auto& detail : json::Value::parse(reply.text))
            out += detail["product"]["code"].get<std::string>() + " ";
        return out;
    }
    json::Value get(std::int64_t id) { return json::Value::parse(call("product_get", R"({"id":)" + std::to_string(id) + "}").text); }

    // Runs a product command as the page's dispatcher does, its reply in pure ASCII.
    Reply call_for_page(std::string_view name, const std::string& args, const Env& with) {
        for (const auto& entry : product_commands())
            if (entry.name == name) return run_command(entry, with, json::Value::parse(args), nullptr, /*ascii=*/true);
        ADD_FAILURE() << "no command " << name;
        return {false, ""};
    }

    // The same data folder and database, the largest reply `limit` bytes.
    Env limited_to(std::uint64_t limit) const {
        return Env{env.pool, AppHandle(folder.path() / "data", testing::fixed_time, [limit] { return limit; })};
    }

    // The same, as the window has it: lists leave out the pictures beyond the limit.
    Env window_limited_to(std::uint64_t limit) const {
        Env window = limited_to(limit);
        window.app.leave_out_pictures_beyond_limit();
        return window;
    }

    // A picture file of the pictures' folder holding `bytes`; its stored path.
    std::string write_picture(const std::string& name, const std::string& bytes) {
        const auto pictures = folder.path() / "data" / "images";
        std::filesystem::create_directories(pictures);
        std::ofstream(pictures / name, std::ios::binary) << bytes;
        return (pictures / name).string();
    }

    void add_picture_row(std::int64_t product, const std::string& path, int is_primary = 1) {
        exec("INSERT INTO product_images (product_id, file_path, is_primary) VALUES (" + std::to_string(product) +
             ", '" + path + "', " + std::to_string(is_primary) + ")");
    }

    std::int64_t category = add_category("PAP");
};

TEST_F(ProductListingTest, FiltersAndOrder) {
    EXPECT_EQ(codes("{}"), "");
    const auto other = add_category("ENT");
    // Ties on is_active, updated_at and created_at fall back to code order.
    exec("INSERT INTO products (code, name, category_id, unit, is_active, created_at, updated_at) VALUES "
         "('old', 'n', 1, 'u', 1, '2026-01-01 00:00:00', '2026-01-01 00:00:00'), "
         "('new', 'n', 1, 'u', 1, '2026-01-01 00:00:00', '2026-02-01 00:00:00'), "
         "('off', 'n', 1, 'u', 0, '2026-03-01 00:00:00', '2026-03-01 00:00:00'), "
         "('b-tie', 'n', 1, 'u', 1, '2026-01-01 00:00:00', '2026-01-15 00:00:00'), "
         "('a-tie', 'n', 1, 'u', 1, '2026-01-01 00:00:00', '2026-01-15 00:00:00'), "
         "('created-later', 'n', 1, 'u', 1, '2026-01-02 00:00:00', '2026-01-15 00:00:00'), "
         "('elsewhere', 'n', " + std::to_string(other) + ", 'u', 1, '2026-01-01 00:00:00', '2026-01-01 00:00:00')");
    struct Case {
        const char* name;
        const char* args;
        const char* codes;
    };
    const Case cases[] = {
        {"every category", "{}", "new created-later a-tie b-tie elsewhere old off "},
        {"null category", R"({"categoryId":null})", "new created-later a-tie b-tie elsewhere old off "},
        {"one category", R"({"categoryId":1})", "new created-later a-tie b-tie old off "},
        {"other category", R"({"categoryId":2})", "elsewhere "},
        {"category without products", R"({"categoryId":77})", ""},
        // activeOnly is read for its type only: callers filter on is_active themselves.
        {"active only", R"({"activeOnly":true,"categoryId":1})", "new created-later a-tie b-tie old off "},
        {"not active only", R"({"activeOnly":false})", "new created-later a-tie b-tie elsewhere old off "},
    };
    for (const auto& c : cases) EXPECT_EQ(codes(c.args), c.codes) << c.name;

    EXPECT_EQ(call("products_list", R"({"activeOnly":"yes"})").text,
              "invalid args `activeOnly` for command `products_list`: invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(call("products_list", R"({"categoryId":"1"})").text,
              "invalid args `categoryId` for command `products_list`: invalid type: string \"1\", expected i64");
}

TEST_F(ProductListingTest, DetailRecord) {
    exec("INSERT INTO locations (code, name, type) VALUES ('DEP', 'Dépôt', 'depot')");
    exec("INSERT INTO products (code, name, reference_interne, barcode, category_id, brand_manufacturer, unit, "
         "conditionnement, stock_minimum, default_location_id, description_short, description_long, notes_internes) "
         "VALUES ('A', 'Stylo', 'R', 'B', 1, 'M', 'pièce', 'C', 2.5, 1, 'S', 'L', 'N'), ('Z', 'Vide', NULL, NULL, 1, "
         "NULL, 'u', NULL, 0, NULL, NULL, NULL, NULL)");
    const std::string first =
        R"({"product":{"id":1,"code":"A","name":"Stylo","reference_interne":"R","barcode":"B","category_id":1,)"
        R"("brand_manufacturer":"M","unit":"pièce","conditionnement":"C","stock_minimum":2.5,)"
        R"("default_location_id":1,"description_short":"S","description_long":"L","notes_internes":"N",)"
        R"("is_active":1},"stock":0.0,"image_path":null,"image_data_url":null})";
    const std::string second =
        R"({"product":{"id":2,"code":"Z","name":"Vide","reference_interne":null,"barcode":null,"category_id":1,)"
        R"("brand_manufacturer":null,"unit":"u","conditionnement":null,"stock_minimum":0.0,)"
        R"("default_location_id":null,"description_short":null,"description_long":null,"notes_internes":null,)"
        R"("is_active":1},"stock":0.0,"image_path":null,"image_data_url":null})";
    EXPECT_EQ(call("products_list", "{}").text, "[" + first + "," + second + "]");
    EXPECT_EQ(call("product_get", R"({"id":2})").text, second);
    EXPECT_EQ(call("product_get", R"({"id":3})").text, "null");
    EXPECT_EQ(call("product_get", R"({"id":"2"})").text,
              "invalid args `id` for command `product_get`: invalid type: string \"2\", expected i64");
    EXPECT_EQ(call("product_get", "{}").text,
              "invalid args `id` for command `product_get`: command product_get missing required key id");
}

// The stock fixture shared with the movement commands: 10 in, 3 out, 5 cancelled.
TEST_F(ProductListingTest, Stock) {
    const auto product = add_product("P", category);
    const auto all_cancelled = add_product("Q", category);
    const auto other_type = add_product("R", category);
    add_movement(product, "entree", 10);
    add_movement(product, "sortie", 3);
    add_movement(product, "sortie", 5, /*cancelled=*/true);
    add_movement(all_cancelled, "entree", 10, true);
    add_movement(all_cancelled, "sortie", 3, true);
    add_movement(other_type, "entree", 1);
    add_movement(other_type, "ajustement", 0.25);

    EXPECT_EQ(get(product)["stock"], 7.0);
    EXPECT_EQ(get(all_cancelled)["stock"], 0.0);
    EXPECT_EQ(get(other_type)["stock"], 0.75);

    // Two primary picture rows (which product_set_image never leaves) multiply nothing; the
    // greatest path is the picture, other rows are not pictures.
    add_picture_row(product, "/nowhere/a.png");
    add_picture_row(product, "/nowhere/b.png");
    add_picture_row(product, "/nowhere/c.png", /*is_primary=*/0);
    const auto detail = get(product);
    EXPECT_EQ(detail["stock"], 7.0);
    EXPECT_EQ(detail["image_path"], "/nowhere/b.png");
    EXPECT_NE(call("products_list", "{}").text.find(R"("stock":7.0,"image_path":"/nowhere/b.png","image_data_url":null)"),
              std::string::npos);
}

// stock_minimum is a REAL column: a whole number or a numeric text is stored as a real and read
// as one; a text that is no number stays text and does not fit the field.
TEST_F(ProductListingTest, AStockMinimumThatIsNoNumberFailsTheRead) {
    const auto product = add_product("P", category);
    struct Case {
        const char* stored;
        const char* reply;  // the stock_minimum listed, or the failure text
    };
    const Case cases[] = {
        {"5", "5.0"},
        {"'7'", "7.0"},
        {"2.5", "2.5"},
        {"'beaucoup'", "error occurred while decoding column 9: mismatched types; expected REAL, found TEXT"},
    };
    for (const auto& c : cases) {
        exec(std::string("UPDATE products SET stock_minimum = ") + c.stored);
        for (const char* command : {"products_list", "product_get"}) {
            const Reply reply = call(command, R"({"id":)" + std::to_string(product) + "}");
            const std::string shown =
                reply.ok ? (reply.text.find(std::string("\"stock_minimum\":") + c.reply + ",") != std::string::npos
                                ? c.reply
                                : reply.text)
                         : reply.text;
            EXPECT_EQ(shown, c.reply) << command << " " << c.stored;
        }
    }
}

TEST_F(ProductListingTest, PictureFileRead) {
    const auto pictures = folder.path() / "data" / "images";
    std::filesystem::create_directories(pictures / "a-folder.png");
    std::ofstream(pictures / "picture.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0", 9);
    std::ofstream(pictures / "empty.png", std::ios::binary);
    ASSERT_EQ(::mkfifo((pictures / "pipe.png").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* file;
        json::Value data_url;
    };
    const Case cases[] = {
        {"a picture", "picture.png", "data:image/png;base64,iVBORw0KGgoA"},
        {"an empty file", "empty.png", "data:image/png;base64,"},
        {"a missing file", "deleted.png", nullptr},
        {"a folder", "a-folder.png", nullptr},
        {"a pipe", "pipe.png", nullptr},
    };
    for (const auto& c : cases) {
        const auto product = add_product(c.name, category);
        const std::string path = (pictures / c.file).string();
        add_picture_row(product, path);
        const auto detail = get(product);
        EXPECT_EQ(detail["image_path"], path) << c.name;
        EXPECT_EQ(detail["image_data_url"], c.data_url) << c.name;
    }
    EXPECT_EQ(json::Value::parse(call("products_list", "{}").text).size(), std::size(cases));
}

// A stored picture path may come from a restored backup: only a regular file directly in the
// pictures' folder is read, never one it merely names or leads to, and nothing can make the read
// wait.
TEST_F(ProductListingTest, PicturePathLeadingOutOfThePicturesFolderReadsNothing) {
    namespace fs = std::filesystem;
    const fs::path data = folder.path() / "data";
    const fs::path pictures = data / "images";
    const fs::path outside = folder.path() / "private";
    fs::create_directories(pictures / "sub");
    fs::create_directories(outside);
    const std::string genuine("\x89PNG genuine", 12);
    std::ofstream(pictures / "product_1.png", std::ios::binary) << genuine;
    std::ofstream(outside / "id_ed25519", std::ios::binary) << "secret key";
    std::ofstream(data / "private.png", std::ios::binary) << "beside the pictures";
    fs::create_symlink(outside / "id_ed25519", pictures / "link-out.png");
    fs::create_symlink(pictures / "product_1.png", pictures / "link-in.png");
    fs::create_symlink(outside, pictures / "folder-link");
    ASSERT_EQ(::mkfifo((pictures / "fifo.png").c_str(), 0600), 0);
    const std::string genuine_url = "data:image/png;base64,iVBORyBnZW51aW5l";
    const std::string in = pictures.string();

    struct Case {
        const char* name;
        std::string stored;
        json::Value data_url;
    };
    const Case cases[] = {
        {"the genuine picture", in + "/product_1.png", genuine_url},
        {"the genuine picture through \"sub/..\"", in + "/sub/../product_1.png", genuine_url},
        {"a file in another folder", (outside / "id_ed25519").string(), nullptr},
        {"a file beside the pictures' folder", (data / "private.png").string(), nullptr},
        {"the database through \"..\"", in + "/../stock.db", nullptr},
        {"the pictures' folder's parent", in + "/..", nullptr},
        {"the pictures' folder itself", in + "/.", nullptr},
        {"a link in the folder leading out", in + "/link-out.png", nullptr},
        {"a link in the folder to a picture", in + "/link-in.png", nullptr},
        {"a linked folder", in + "/folder-link/id_ed25519", nullptr},
        {"a NUL byte after a picture's name", in + "/product_1.png" + std::string(1, '\0') + "/x", nullptr},
        {"a NUL byte ending a picture's name", in + "/product_1.png" + std::string(1, '\0'), nullptr},
        {"a device", "/dev/zero", nullptr},
        {"a pipe in the folder", in + "/fifo.png", nullptr},
        {"a relative name", "product_1.png", nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& c : cases) {
        const auto product = add_product(c.name, category);
        // Bound as a parameter, so that a NUL byte reaches the column as it would from a file.
        auto stored = db::execute(pool(), "INSERT INTO product_images (product_id, file_path, is_primary) "
                                          "VALUES (?1, ?2, 1)", product, c.stored);
        ASSERT_TRUE(stored.ok()) << c.name << ": " << stored.error_text();
        EXPECT_EQ(get(product)["image_data_url"], c.data_url) << c.name;
    }
    // The list reads through the same check.
    const auto listed = json::Value::parse(call("products_list", "{}").text);
    std::size_t shown = 0;
    for (const auto& detail : listed) shown += detail["image_data_url"].is_null() ? 0 : 1;
    EXPECT_EQ(shown, 2u);
}

// Pictures go from their files straight into the reply's text, read in pieces: the text is the
// one the reply value would give, data URL for data URL, in both forms the dispatcher writes.
TEST_F(ProductListingTest, PicturesStreamedIntoTheReplyAsTheValueWouldBeWritten) {
    constexpr std::size_t kPiece = 3 * 16 * 1024;  // what the reader reads at a time
    std::mt19937 random(20260314);
    const std::size_t sizes[] = {0, 1, 2, 3, 4, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 2, 1000 * 1000};
    std::map<std::string, std::string> pictures;  // by code, which orders the list below
    for (const std::size_t size : sizes) {
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        const std::string code = "P" + std::to_string(size);
        const auto product = add_product(code, category);
        add_picture_row(product, write_picture("product_" + std::to_string(product) + ".png", bytes));
        pictures[code] = base64::png_data_url(bytes);
    }
    // A product whose picture file is gone stays listed, its picture null.
    add_picture_row(add_product("Q-gone", category), (folder.path() / "data" / "images" / "gone.png").string());
    pictures["Q-gone"] = "";
    // Names beyond ASCII, which the page's form writes as escapes; one date for all, so that the
    // list comes in code order.
    exec("UPDATE products SET name = 'Clé « ' || code || ' » 😀', created_at = '2026-01-01 00:00:00', "
         "updated_at = '2026-01-01 00:00:00'");

    json::Reply expected = json::Reply::array();
    for (const auto& [code, data_url] : pictures) {
        const auto id = scalar("SELECT id FROM products WHERE code = '" + code + "'");
        // Parsed as a reply value, which keeps the keys in their order.
        json::Reply detail = json::Reply::parse(call("product_get", "{\"id\":" + id + "}").text);
        EXPECT_EQ(detail["image_data_url"], data_url.empty() ? json::Reply() : json::Reply(data_url)) << code;
        EXPECT_EQ(call_for_page("product_get", "{\"id\":" + id + "}", env).text, json::write_ascii(json::Reply(detail)))
            << code;
        expected.push_back(std::move(detail));
    }
    EXPECT_EQ(call("products_list", "{}").text, json::write(expected));
    const Reply for_page = call_for_page("products_list", "{}", env);
    ASSERT_TRUE(for_page.ok);
    EXPECT_EQ(for_page.text, json::write_ascii(json::Reply(expected)));
    EXPECT_NE(for_page.text.find(R"("name":"Cl\u00e9 \u00ab P0 \u00bb \ud83d\ude00")"), std::string::npos);
}

// Written piece by piece, the list is the same text, cut anywhere between whole characters and
// base64 groups.
TEST_F(ProductListingTest, PiecesOfTheListAreItsText) {
    std::mt19937 random(20261218);
    for (const std::size_t size : {std::size_t{70000}, std::size_t{5}, std::size_t{0}, std::size_t{200001}}) {
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        const auto product = add_product("P" + std::to_string(size), category);
        add_picture_row(product, write_picture("product_" + std::to_string(product) + ".png", bytes));
    }
    add_product("P4", category);
    exec("UPDATE products SET name = 'Clé « ' || code || ' » 😀', created_at = '2026-01-01 00:00:00', "
         "updated_at = '2026-01-01 00:00:00'");
    const auto commands = product_commands();
    const CommandEntry& list = *std::find_if(commands.begin(), commands.end(),
                                             [](const CommandEntry& e) { return e.name == "products_list"; });
    for (const json::Form form : {json::Form::ascii, json::Form::utf8}) {
        const json::Value args = json::Value::object();
        const std::string whole = whole_text(**list.write(env, json::Arguments(args, "products_list"), form)).value();
        if (form == json::Form::ascii) {
            EXPECT_EQ(whole, call_for_page("products_list", "{}", env).text);
        }
        for (const std::size_t bytes : {std::size_t{64}, std::size_t{65}, std::size_t{1000}, std::size_t{65543}}) {
            auto writer = list.write(env, json::Arguments(args, "products_list"), form);
            ASSERT_TRUE(writer) << writer.error_text();
            std::string joined;
            bool finished = false;
            while (!finished) {
                std::string piece;
                auto wrote = (*writer)->write(piece, bytes);
                ASSERT_TRUE(wrote) << wrote.error_text();
                finished = *wrote;
                ASSERT_LE(piece.size(), bytes);
                ASSERT_TRUE(finished || !piece.empty()) << "a piece gains some";
                // Each piece ends between two characters, and within a picture between two groups.
                ASSERT_TRUE(piece.empty() || (static_cast<unsigned char>(piece.back()) & 0xC0) != 0xC0);
                joined += piece;
                const auto url = joined.rfind("base64,");
                if (url != std::string::npos && joined.find('"', url) == std::string::npos) {
                    ASSERT_EQ((joined.size() - url - 7) % 4, 0u) << bytes;
                }
            }
            EXPECT_EQ(joined, whole) << bytes;
        }
    }
}

// A list large enough for the page to take in pieces is handed over unwritten, when the caller
// takes pieces; otherwise written whole.
TEST_F(ProductListingTest, ALargeListIsHandedOverUnwrittenToWhoTakesPieces) {
    add_picture_row(add_product("P", category), write_picture("product_1.png", std::string(6500000, 'x')));
    const auto commands = product_commands();
    const CommandEntry& list = *std::find_if(commands.begin(), commands.end(),
                                             [](const CommandEntry& e) { return e.name == "products_list"; });
    const Reply in_pieces = run_command(list, env, json::Value::parse("{}"), nullptr, true, true);
    ASSERT_TRUE(in_pieces.ok) << in_pieces.text;
    ASSERT_TRUE(in_pieces.writer);
    EXPECT_EQ(in_pieces.text, "");
    EXPECT_EQ(whole_text(*in_pieces.writer).value(), call_for_page("products_list", "{}", env).text);
    EXPECT_FALSE(call_for_page("products_list", "{}", env).writer);
    add_product("Q", category);
    const Reply small = run_command(list, env, json::Value::parse(R"({"categoryId":-1})"), nullptr, true, true);
    EXPECT_FALSE(small.writer);
    EXPECT_EQ(small.text, "[]");
}

// A reply longer than the largest one the page can take is refused before it is built, with a
// sentence the screens show; a call within the limit is answered as ever.
TEST_F(ProductListingTest, AReplyLargerThanTheLimitIsRefused) {
    const auto product = add_product("P", category);
    add_picture_row(product, write_picture("product_1.png", std::string(3000000, 'x')));
    add_product("Q", category);
    // Each form of the reply (the page's is longer: "pièce" is written "pi\u00e8ce") against its
    // own size.
    for (const bool for_page : {false, true}) {
        const auto run = [&](const char* command, const char* args, const Env& with) {
            return for_page ? call_for_page(command, args, with) : call(command, args, &with);
        };
        const std::string list = run("products_list", "{}", env).text;
        const std::string detail = run("product_get", R"({"id":1})", env).text;
        ASSERT_GT(list.size(), 4000000u);
        struct Case {
            const char* name;
            const char* command;
            const char* args;
            std::uint64_t limit;
            std::string reply;
        };
        const Case cases[] = {
            {"list at the limit", "products_list", "{}", list.size(), list},
            {"list a byte beyond", "products_list", "{}", list.size() - 1,
             "La liste des produits est trop volumineuse pour être affichée (5 Mo, pour 4 Mo au plus) : ses images "
             "sont trop lourdes."},
            {"list far beyond", "products_list", "{}", 1000,
             "La liste des produits est trop volumineuse pour être affichée (5 Mo, pour 0 Mo au plus) : ses images "
             "sont trop lourdes."},
            {"one product at the limit", "product_get", R"({"id":1})", detail.size(), detail},
            {"one product a byte beyond", "product_get", R"({"id":1})", detail.size() - 1,
             "Ce produit est trop volumineux pour être affiché (5 Mo, pour 4 Mo au plus) : son image est trop lourde."},
            {"no product", "product_get", R"({"id":9})", 1, "null"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(run(c.command, c.args, limited_to(c.limit)).text, c.reply) << c.name << (for_page ? ", page" : "");
    }
}

// The window's list beyond the limit leaves out its largest pictures, the fewest that bring it
// within, and says of each its size: every product is still listed. Other callers are refused.
TEST_F(ProductListingTest, TheWindowsListLeavesOutItsLargestPicturesBeyondTheLimit) {
    const std::pair<const char*, std::size_t> pictured[] = {{"A", 3000}, {"B", 2000}, {"C", 2000}, {"D", 0}};
    std::map<std::string, std::string> data_urls;
    for (const auto& [code, size] : pictured) {
        const auto product = add_product(code, category);
        const std::string bytes(size, static_cast<char>('a' + product));
        add_picture_row(product, write_picture("product_" + std::to_string(product) + ".png", bytes));
        data_urls[code] = base64::png_data_url(bytes);
    }
    add_product("E", category);  // no picture
    add_picture_row(add_product("F", category), (folder.path() / "data" / "images" / "gone.png").string());
    exec("UPDATE products SET name = 'Clé ' || code, created_at = '2026-01-01 00:00:00', "
         "updated_at = '2026-01-01 00:00:00'");  // in code order
    const std::map<std::string, std::size_t> sizes(std::begin(pictured), std::end(pictured));

    // The whole list, and the text it is with `codes` left out, in each form.
    const json::Reply whole = json::Reply::parse(call("products_list", "{}").text);
    const auto without = [&](std::set<std::string> codes, json::Form form) {
        json::Reply list = whole;
        for (auto& detail : list) {
            const std::string code = detail["product"]["code"].get<std::string>();
            if (!codes.contains(code)) continue;
            detail["image_data_url"] = nullptr;
            detail["left_out_image_size"] = sizes.at(code);
        }
        return form == json::Form::ascii ? json::write_ascii(std::move(list)) : json::write(list);
    };
    struct Case {
        const char* name;
        std::set<std::string> fitting;  // the pictures left out of the list whose size is the limit
        std::ptrdiff_t beyond;          // bytes taken off that limit
        std::set<std::string> left_out; // the list then given; none and refused when `refused`
        bool refused;
    };
    const Case cases[] = {
        {"whole list at the limit", {}, 0, {}, false},
        {"a byte beyond: the largest", {}, 1, {"A"}, false},
        {"a byte beyond that: of two equal, the later", {"A"}, 1, {"A", "C"}, false},
        {"all but the empty picture, at the limit", {"A", "B", "C"}, 0, {"A", "B", "C"}, false},
        {"beyond the list without them: refused", {"A", "B", "C"}, 1, {}, true},
    };
    for (const json::Form form : {json::Form::utf8, json::Form::ascii}) {
        const auto run = [&](const char* command, const char* args, const Env& with) {
            return form == json::Form::ascii ? call_for_page(command, args, with) : call(command, args, &with);
        };
        for (const auto& c : cases) {
            const std::uint64_t limit = without(c.fitting, form).size() - c.beyond;
            const Reply reply = run("products_list", "{}", window_limited_to(limit));
            if (c.refused) {
                EXPECT_FALSE(reply.ok) << c.name;
                EXPECT_TRUE(reply.text.starts_with("La liste des produits est trop volumineuse")) << reply.text;
            } else {
                EXPECT_EQ(reply.text, without(c.left_out, form)) << c.name;
                EXPECT_LE(reply.text.size(), limit) << c.name;
            }
            // Other callers keep the whole list or its refusal.
            const Reply elsewhere = run("products_list", "{}", limited_to(limit));
            EXPECT_EQ(elsewhere.ok, c.left_out.empty() && !c.refused) << c.name;
        }
    }

    // Written in pieces for the page, the text is the same.
    const auto commands = product_commands();
    const CommandEntry& list = *std::find_if(commands.begin(), commands.end(),
                                             [](const CommandEntry& e) { return e.name == "products_list"; });
    const std::string expected = without({"A", "C"}, json::Form::ascii);
    const json::Value args = json::Value::object();
    const Env window = window_limited_to(expected.size());
    auto writer = list.write(window, json::Arguments(args, "products_list"), json::Form::ascii);
    ASSERT_TRUE(writer) << writer.error_text();
    std::string joined;
    for (bool done = false; !done;) {
        std::string piece;
        auto wrote = (*writer)->write(piece, 64);
        ASSERT_TRUE(wrote) << wrote.error_text();
        done = *wrote;
        joined += piece;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_NE(joined.find(data_urls["B"]), std::string::npos);
    EXPECT_EQ(joined.find(data_urls["A"]), std::string::npos);

    // One product whose picture alone is beyond the limit comes without it.
    const std::string a = scalar("SELECT id FROM products WHERE code = 'A'");
    const std::string get_a = R"({"id":)" + a + "}";
    json::Reply detail = json::Reply::parse(call("product_get", get_a).text);
    const std::uint64_t detail_size = json::write(detail).size();
    detail["image_data_url"] = nullptr;
    detail["left_out_image_size"] = 3000;
    const Env picture_beyond = window_limited_to(detail_size - 1);
    EXPECT_EQ(call("product_get", get_a, &picture_beyond).text, json::write(detail));
    const Env product_beyond = window_limited_to(100);
    const Reply too_small = call("product_get", get_a, &product_beyond);
    EXPECT_FALSE(too_small.ok);
    EXPECT_TRUE(too_small.text.starts_with("Ce produit est trop volumineux")) << too_small.text;
}

// Peak memory of this process, in bytes (VmHWM).
std::uint64_t peak_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Pictures larger than the page can take, made with no disk (sparse files): the list and each
// product are refused at once, or given without the pictures to the window, no picture read, and
// the program goes on answering.
TEST_F(ProductListingTest, AStoreOfPicturesTooLargeForThePageIsRefusedUnread) {
    const auto pictures = folder.path() / "data" / "images";
    std::filesystem::create_directories(pictures);
    for (int i = 1; i <= 2; ++i) {
        const auto product = add_product("P" + std::to_string(i), category);
        const auto path = pictures / ("product_" + std::to_string(product) + ".png");
        std::ofstream(path, std::ios::binary).close();
        // Each picture's data URL alone is longer than the page's longest string.
        std::filesystem::resize_file(path, 1750000000);
        add_picture_row(product, path.string());
    }
    const std::uint64_t before = peak_memory();
    struct Case {
        const char* command;
        const char* refused;  // the sentence up to the limit, which depends on the memory available
        const char* cause;
    };
    const Case cases[] = {
        {"products_list", "La liste des produits est trop volumineuse pour être affichée (4667 Mo, pour ",
         " Mo au plus) : ses images sont trop lourdes."},
        {"product_get", "Ce produit est trop volumineux pour être affiché (2334 Mo, pour ",
         " Mo au plus) : son image est trop lourde."},
    };
    const Env window{env.pool, AppHandle(folder.path() / "data", testing::fixed_time, largest_page_reply)};
    for (const auto& c : cases) {
        const Reply reply = call_for_page(c.command, R"({"id":1})", window);  // the window's own limit
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_TRUE(reply.text.starts_with(c.refused) && reply.text.ends_with(c.cause)) << reply.text;
    }
    // The window's lists leave the pictures out, still unread.
    Env leaving_out = window;
    leaving_out.app.leave_out_pictures_beyond_limit();
    const json::Value listed = json::Value::parse(call_for_page("products_list", "{}", leaving_out).text);
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& detail : listed) {
        EXPECT_TRUE(detail["image_data_url"].is_null());
        EXPECT_EQ(detail["left_out_image_size"], 1750000000);
    }
    EXPECT_EQ(json::Value::parse(call_for_page("product_get", R"({"id":1})", leaving_out).text)["left_out_image_size"],
              1750000000);
    EXPECT_LT(peak_memory(), before + (std::uint64_t{256} << 20));
    exec("DELETE FROM product_images");
    EXPECT_EQ(json::Value::parse(call("products_list", "{}").text).size(), 2u);
}

// A picture's data URL: its prefix and a group of four symbols for each three bytes begun; the
// largest number where that would not fit.
TEST(DataUrlSize, CountsGroupsAndStopsAtTheLargestNumber) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 22}, {1, 26}, {3, 26}, {4, 30}, {std::uint64_t{3} << 61, (std::uint64_t{1} << 63) + 22},
        {(kLargest - 22) / 4 * 3, (kLargest - 22) / 4 * 4 + 22}, {(kLargest - 22) / 4 * 3 + 1, kLargest},
        {kLargest, kLargest},
    };
    for (const auto& [bytes, size] : cases) EXPECT_EQ(data_url_size(bytes), size) << bytes;
}

// Pictures whose sizes add up past what 64 bits hold (sparse files of 3 * 2^61 bytes, which a file
// system such as tmpfs takes): refused at once, as any reply too large, never read.
TEST_F(ProductListingTest, PictureSizesPastAnyNumberAreRefusedUnread) {
    char pattern[] = "/dev/shm/tovalin-sparse-XXXXXX";
    if (!std::filesystem::is_directory("/dev/shm") || !mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
    const std::filesystem::path memory_folder(pattern);
    struct Removed {
        std::filesystem::path folder;
        ~Removed() { std::filesystem::remove_all(folder); }
    } removed{memory_folder};
    const auto pictures = memory_folder / "data" / "images";
    std::filesystem::create_directories(pictures);
    for (int i = 1; i <= 2; ++i) {
        const auto product = add_product("P" + std::to_string(i), category);
        const auto path = pictures / ("product_" + std::to_string(product) + ".png");
        std::ofstream(path, std::ios::binary).close();
        if (::truncate(path.c_str(), static_cast<off_t>(std::uint64_t{3} << 61)) != 0)
            GTEST_SKIP() << "no file of 3 * 2^61 bytes on " << memory_folder;
        add_picture_row(product, path.string());
    }
    const Env limited{env.pool, AppHandle(memory_folder / "data", testing::fixed_time, [] { return 2000000000; })};
    struct Case {
        const char* command;
        const char* args;
        std::string refused;
    };
    const Case cases[] = {
        {"products_list", "{}",
         "La liste des produits est trop volumineuse pour être affichée (18446744073710 Mo, pour 2000 Mo au plus) : "
         "ses images sont trop lourdes."},
        {"product_get", R"({"id":1})",
         "Ce produit est trop volumineux pour être affiché (9223372036855 Mo, pour 2000 Mo au plus) : son image est "
         "trop lourde."},
    };
    for (const auto& c : cases) {
        for (const bool for_page : {false, true}) {
            const Reply reply = for_page ? call_for_page(c.command, c.args, limited) : call(c.command, c.args, &limited);
            EXPECT_FALSE(reply.ok) << c.command;
            EXPECT_EQ(reply.text, c.refused) << c.command << (for_page ? ", page" : "");
        }
    }
}

// A picture that has grown since its size was taken is read no further than that size: it reads as
// unreadable, and the text stays within the size that was allowed. One replaced by a smaller
// picture is that picture.
TEST_F(ProductListingTest, APictureGrownAfterItsSizeWasTakenReadsAsUnreadable) {
    const auto grown = add_product("P1", category);
    const auto grown_path = write_picture("product_1.png", "abc");
    add_picture_row(grown, grown_path);
    const auto shrunk = add_product("P2", category);
    const auto shrunk_path = write_picture("product_2.png", "uvwxyz");
    add_picture_row(shrunk, shrunk_path);
    const auto commands = product_commands();
    for (const char* name : {"products_list", "product_get"}) {
        const CommandEntry& entry = *std::find_if(commands.begin(), commands.end(),
                                                  [&](const CommandEntry& e) { return e.name == name; });
        const json::Value args = json::Value::parse(R"({"id":1})");
        write_picture("product_1.png", "abc");
        write_picture("product_2.png", "uvwxyz");
        auto writer = entry.write(env, json::Arguments(args, name), json::Form::utf8);
        ASSERT_TRUE(writer) << writer.error_text();
        const auto allowed = (*writer)->expected_size();
        std::ofstream(grown_path, std::ios::binary | std::ios::app) << "d";
        write_picture("product_2.png", "x");
        const auto text = whole_text(**writer);
        ASSERT_TRUE(text) << text.error_text();
        EXPECT_LE(text->size(), allowed) << name;
        json::Value value = json::Value::parse(*text);
        if (value.is_object()) value = json::Value::array({value});
        std::map<std::string, json::Value> pictures;
        for (const auto& detail : value) pictures[detail["product"]["code"].get<std::string>()] = detail["image_data_url"];
        EXPECT_EQ(pictures["P1"], json::Value()) << name;
        if (value.size() > 1) {
            EXPECT_EQ(pictures["P2"], base64::png_data_url("x")) << name;
        }
    }
}

}  // namespace
}  // namespace tovalin::commands
