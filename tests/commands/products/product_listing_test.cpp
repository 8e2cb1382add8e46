#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "commands/products/products_fixture.hpp"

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

}  // namespace
}  // namespace tovalin::commands
