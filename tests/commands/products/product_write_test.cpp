/*
 * Drives product_create and product_update through the command table against a real database and
 * compares three results: the reply text, the stored row and the audit log. The first two tests
 * walk tables of cases whose payloads are JSON text with placeholders, filled in just before the
 * call. Creations pile up in one database, while each update case gets a fresh product that is
 * deleted afterwards. The payloads name category 1 and location 1 outright, so the setup rows have
 * to be the first ones made in their tables. The last two tests cover an update that matches no
 * row and an audit log that refuses inserts.
 */
#include <gtest/gtest.h>

#include "commands/products/products_fixture.hpp"

namespace tovalin::commands {
namespace {

// The numbers are SQLite's extended result codes, the base constraint code 19 plus a multiple of
// 256: 2067 is 19 + 8 * 256 for UNIQUE and 787 is 19 + 3 * 256 for FOREIGN KEY.
constexpr const char* kUnique = "error returned from database: (code: 2067) UNIQUE constraint failed: products.code";
constexpr const char* kForeignKey = "error returned from database: (code: 787) FOREIGN KEY constraint failed";

// Replaces each "$NAME" of a text by its value.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    // Pairs are applied in order, and the search restarts at the beginning after every
    // replacement. A value must therefore not contain its own name, or the inner loop would not
    // end.
    for (const auto& [name, value] : values)
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    return text;
}

// The base class signs in while it is constructed, before the members below are initialised, so
// the user they look up is there. Both members are set before a test body runs, which is what lets
// the tests refer to the category by id.
class ProductWriteTest : public ProductsTest {
protected:
    // A product as stored: every column the commands write, NULL shown as "-".
    std::string stored(const std::string& id) {
        // In SQL, joining NULL to text gives NULL, so a single unguarded NULL column would blank
        // the whole line; hence the ifnull calls. An empty text shows as nothing between two bars
        // and stays distinct from "-". typeof is printed because the minimum must be stored as a
        // real even when the payload holds an integer: 5 reads back as "real 5.0".
        return scalar(
            "SELECT code || '|' || name || '|' || ifnull(reference_interne, '-') || '|' || ifnull(barcode, '-') || '|' "
            "|| category_id || '|' || ifnull(brand_manufacturer, '-') || '|' || unit || '|' || "
            "ifnull(conditionnement, '-') || '|' || typeof(stock_minimum) || ' ' || stock_minimum || '|' || "
            "ifnull(default_location_id, '-') || '|' || ifnull(description_short, '-') || '|' || "
            "ifnull(description_long, '-') || '|' || ifnull(notes_internes, '-') || '|' || is_active "
            "FROM products WHERE id = " + id);
    }
    std::string last_audit() {
        // The highest id is the newest entry, so this must be read right after the call under
        // test. Details that are NULL come back as the word NULL.
        return scalar("SELECT user_id || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                      "ifnull(details, 'NULL') FROM audit_logs ORDER BY id DESC LIMIT 1");
    }

    // Expected to get id 1, the number written in the payloads and in the setup inserts.
    std::int64_t category = add_category("PAP");
    // There is no filter, so this holds only while the fixture's user is the single row of users.
    std::string user = scalar("SELECT id FROM users");
};

// Rows from earlier cases stay in the table, so every case that succeeds needs a code of its own.
// A refused creation must leave both products and audit_logs at their former counts.
TEST_F(ProductWriteTest, Create) {
    // Becomes location 1, which the "every field" case names as its default location.
    exec("INSERT INTO locations (code, name, type) VALUES ('DEP', 'Dépôt', 'depot')");
    // Serves the duplicate code case, and also keeps the table from being empty, where MAX(id)
    // below would be NULL.
    exec("INSERT INTO products (code, name, category_id, unit) VALUES ('TAKEN', 'x', 1, 'u')");
    struct Case {
        const char* name;
        const char* payload;  // $TOKEN: a signed-in token
        const char* reply;    // "new" for the new id
        const char* stored;   // the new row, or nullptr when none is stored
    };
    // The array form lists the token and then the thirteen product fields in declared order, which
    // makes 14 elements; 13 and 15 are refused with different texts. In the object form an absent
    // or null optional field is stored as NULL, except the minimum, which becomes 0.0. Unknown
    // keys such as "colour" are ignored, and texts are neither trimmed nor refused when empty.
    const Case cases[] = {
        {"required fields only", R"({"token":"$TOKEN","code":"A","name":"Stylo","category_id":1,"unit":"pièce"})",
         "new", "A|Stylo|-|-|1|-|pièce|-|real 0.0|-|-|-|-|1"},
        {"every field",
         R"({"token":"$TOKEN","code":"B","name":"Papier","reference_interne":"R-1","barcode":"321",)"
         R"("category_id":1,"brand_manufacturer":"Clairef","unit":"ramette","conditionnement":"5","stock_minimum":2.5,)"
         R"("default_location_id":1,"description_short":"A4","description_long":"80 g","notes_internes":"n",)"
         R"("colour":"ignored"})",
         "new", "B|Papier|R-1|321|1|Clairef|ramette|5|real 2.5|1|A4|80 g|n|1"},
        {"integer minimum, empty and spaced texts",
         R"({"token":"$TOKEN","code":" C ","name":"","reference_interne":"","category_id":1,"unit":"",)"
         R"("stock_minimum":5,"notes_internes":null})",
         "new", " C |||-|1|-||-|real 5.0|-|-|-|-|1"},
        {"array of fourteen", R"(["$TOKEN","D","Gomme",null,null,1,null,"pièce",null,null,null,null,null,null])", "new",
         "D|Gomme|-|-|1|-|pièce|-|real 0.0|-|-|-|-|1"},
        {"duplicate code", R"({"token":"$TOKEN","code":"TAKEN","name":"x","category_id":1,"unit":"u"})", kUnique,
         nullptr},
        {"unknown category", R"({"token":"$TOKEN","code":"E","name":"x","category_id":99,"unit":"u"})", kForeignKey,
         nullptr},
        {"unknown location",
         R"({"token":"$TOKEN","code":"F","name":"x","category_id":1,"unit":"u","default_location_id":99})",
         kForeignKey, nullptr},
        {"empty token", R"({"token":"","code":"G","name":"x","category_id":1,"unit":"u"})",
         "Session invalide. Veuillez vous reconnecter.", nullptr},
        {"unknown token", R"({"token":"session_x","code":"G","name":"x","category_id":1,"unit":"u"})",
         "Session expirée ou invalide.", nullptr},
        {"missing category and unit", R"({"token":"$TOKEN","code":"H","name":"x"})",
         "invalid args `payload` for command `product_create`: missing field `category_id`", nullptr},
        {"fractional category", R"({"token":"$TOKEN","code":"H","name":"x","category_id":1.0,"unit":"u"})",
         "invalid args `payload` for command `product_create`: invalid type: floating point `1.0`, expected i64",
         nullptr},
        {"array of thirteen", R"(["$TOKEN","I","x",null,null,1,null,"u",null,null,null,null,null])",
         "invalid args `payload` for command `product_create`: invalid length 13, expected struct ProductCreate with "
         "14 elements",
         nullptr},
        {"array of fifteen", R"(["$TOKEN","I","x",null,null,1,null,"u",null,null,null,null,null,null,null])",
         "invalid args `payload` for command `product_create`: invalid length 15, expected fewer elements in array",
         nullptr},
    };
    for (const auto& c : cases) {
        const int products = count("products"), audits = count("audit_logs");
        // The payload is spliced in as raw JSON, not as a quoted string, so a case can be an
        // object or an array.
        const Reply reply = call("product_create", "{\"payload\":" + fill(c.payload, {{"$TOKEN", token}}) + "}");
        // Read after the call, so it is the new row's id when one was stored. Otherwise it belongs
        // to an older row and goes unused, because the reply is then compared with the error text.
        const std::string new_id = std::to_string(std::stoll(scalar("SELECT MAX(id) FROM products")));
        EXPECT_EQ(reply.text, std::string(c.reply) == "new" ? new_id : c.reply) << c.name;
        EXPECT_EQ(count("products"), products + (c.stored ? 1 : 0)) << c.name;
        EXPECT_EQ(count("audit_logs"), audits + (c.stored ? 1 : 0)) << c.name;
        if (!c.stored) continue;
        EXPECT_EQ(stored(new_id), c.stored) << c.name;
        EXPECT_EQ(last_audit(), user + "|product_create|product|" + new_id + "|NULL") << c.name;
        // A NULL in either column makes the expression NULL rather than 1, so this also checks
        // that both are set. The pattern asks for text starting with 2, as a current date does.
        EXPECT_EQ(scalar("SELECT created_at = updated_at AND created_at GLOB '2*' FROM products WHERE id = " + new_id),
                  "1")
            << c.name;
    }
}

// Fields are written one after the other in declared order, not as one unit, and the audit row
// comes last. A failing field therefore keeps what was written before it, skips what follows and
// leaves no audit entry.
TEST_F(ProductWriteTest, Update) {
    exec("INSERT INTO products (code, name, category_id, unit) VALUES ('TAKEN', 'x', 1, 'u')");
    exec("INSERT INTO locations (code, name, type) VALUES ('DEP', 'Dépôt', 'depot')");
    // Put in place of $CAT in both the payload and the expected row, so no case depends on the id
    // it gets.
    const std::string other_category = std::to_string(add_category("ENT"));
    struct Case {
        const char* name;
        const char* payload;  // $TOKEN: a signed-in token; $ID: the updated product
        const char* reply;
        const char* stored;  // the row afterwards
        bool audited;
    };
    // Must match the INSERT inside the loop column by column; the location is "-" and is_active is
    // 1 because that INSERT leaves both to their defaults.
    const char* kBefore = "P|Nom|R|B|1|M|u|C|real 1.5|-|S|L|N|1";
    // The unknown category case shows the order: code P3 and name Gardé are stored, category 999
    // fails, and unit keeps "u". In "code taken, then name" the very first write fails, so the row
    // stays as it was. Null means the same as absent, whereas an empty text is a value and is
    // stored. The array form has 16 elements: token, id, the thirteen fields and is_active.
    const Case cases[] = {
        {"no field", R"({"token":"$TOKEN","id":$ID})", "null", kBefore, true},
        {"every field null",
         R"({"token":"$TOKEN","id":$ID,"code":null,"name":null,"reference_interne":null,"barcode":null,)"
         R"("category_id":null,"brand_manufacturer":null,"unit":null,"conditionnement":null,"stock_minimum":null,)"
         R"("default_location_id":null,"description_short":null,"description_long":null,"notes_internes":null,)"
         R"("is_active":null})",
         "null", kBefore, true},
        {"every field",
         R"({"token":"$TOKEN","id":$ID,"code":"P2","name":"Nom2","reference_interne":"R2","barcode":"B2",)"
         R"("category_id":$CAT,"brand_manufacturer":"M2","unit":"u2","conditionnement":"C2","stock_minimum":3,)"
         R"("default_location_id":1,"description_short":"S2","description_long":"L2","notes_internes":"N2",)"
         R"("is_active":0})",
         "null", "P2|Nom2|R2|B2|$CAT|M2|u2|C2|real 3.0|1|S2|L2|N2|0", true},
        {"is_active alone", R"({"token":"$TOKEN","id":$ID,"is_active":0})", "null",
         "P|Nom|R|B|1|M|u|C|real 1.5|-|S|L|N|0", true},
        {"is_active any integer", R"({"token":"$TOKEN","id":$ID,"is_active":2})", "null",
         "P|Nom|R|B|1|M|u|C|real 1.5|-|S|L|N|2", true},
        {"empty text", R"({"token":"$TOKEN","id":$ID,"barcode":""})", "null", "P|Nom|R||1|M|u|C|real 1.5|-|S|L|N|1",
         true},
        {"code taken, then name", R"({"token":"$TOKEN","id":$ID,"code":"TAKEN","name":"Jamais"})", kUnique, kBefore,
         false},
        {"code and name, then unknown category, then unit",
         R"({"token":"$TOKEN","id":$ID,"code":"P3","name":"Gardé","category_id":999,"unit":"jamais"})", kForeignKey,
         "P3|Gardé|R|B|1|M|u|C|real 1.5|-|S|L|N|1", false},
        {"unknown location, then notes",
         R"({"token":"$TOKEN","id":$ID,"default_location_id":7,"notes_internes":"jamais"})", kForeignKey, kBefore,
         false},
        {"empty token", R"({"token":"","id":$ID,"name":"x"})", "Session invalide. Veuillez vous reconnecter.",
         kBefore, false},
        {"array of sixteen", R"(["$TOKEN",$ID,null,"Tableau",null,null,null,null,null,null,null,null,null,null,null,null])",
         "null", "P|Tableau|R|B|1|M|u|C|real 1.5|-|S|L|N|1", true},
        {"missing id", R"({"token":"$TOKEN"})",
         "invalid args `payload` for command `product_update`: missing field `id`", kBefore, false},
        {"minimum as text", R"({"token":"$TOKEN","id":$ID,"stock_minimum":"3"})",
         "invalid args `payload` for command `product_update`: invalid type: string \"3\", expected f64", kBefore,
         false},
    };
    for (const auto& c : cases) {
        // The old updated_at makes any rewrite visible; with the current time, an update within
        // the same second could look like no change.
        const std::string id = scalar(
            "INSERT INTO products (code, name, reference_interne, barcode, category_id, brand_manufacturer, unit, "
            "conditionnement, stock_minimum, description_short, description_long, notes_internes, updated_at) "
            "VALUES ('P', 'Nom', 'R', 'B', 1, 'M', 'u', 'C', 1.5, 'S', 'L', 'N', '2000-01-01 00:00:00') RETURNING id");
        const std::vector<std::pair<std::string, std::string>> values = {
            {"$TOKEN", token}, {"$ID", id}, {"$CAT", other_category}};
        // Filled before the comparison with kBefore further down, which compares contents, not
        // pointers. Equal contents mean that no field was written.
        const std::string expected = fill(c.stored, values);
        const int audits = count("audit_logs");

        const Reply reply = call("product_update", "{\"payload\":" + fill(c.payload, values) + "}");
        EXPECT_EQ(reply.text, c.reply) << c.name;
        EXPECT_EQ(stored(id), expected) << c.name;
        // Each statement that ran set updated_at; a walk with no field present touches nothing.
        EXPECT_EQ(scalar("SELECT updated_at = '2000-01-01 00:00:00' FROM products WHERE id = " + id),
                  expected == kBefore ? "1" : "0")
            << c.name;
        EXPECT_EQ(count("audit_logs"), audits + (c.audited ? 1 : 0)) << c.name;
        if (c.audited) {
            EXPECT_EQ(last_audit(), user + "|product_update|product|" + id + "|NULL") << c.name;
        }
        // The code is unique, so the next case could not insert its own product "P" while this one
        // remains.
        exec("DELETE FROM products WHERE id = " + id);
    }
}

// An SQL UPDATE that matches no row is not an error, so the command answers null and still logs
// the id it was given.
TEST_F(ProductWriteTest, UpdateOfAnIdWithoutRowIsAudited) {
    EXPECT_EQ(call("product_update", R"({"payload":{"token":")" + token + R"(","id":4242,"name":"x"}})").text, "null");
    // The update must not create the product it did not find.
    EXPECT_EQ(count("products"), 0);
    EXPECT_EQ(last_audit(), user + "|product_update|product|4242|NULL");
}

// A failed audit insert: the new product is not kept (it was reported as a failure), while the
// fields an update wrote before stay written.
TEST_F(ProductWriteTest, FailedAudit) {
    // Installed after the fixture has signed in. RAISE(ABORT) makes each later audit insert fail
    // with this message, which SQLite reports under code 1811, its constraint code for triggers
    // (19 + 7 * 256).
    exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    const std::string refused = "error returned from database: (code: 1811) audit refused";
    EXPECT_EQ(call("product_create", R"({"payload":{"token":")" + token +
                                         R"(","code":"A","name":"x","category_id":1,"unit":"u"}})")
                  .text,
              refused);
    EXPECT_EQ(count("products"), 0);

    // Made by the fixture helper, because product_create cannot keep a row while the trigger
    // exists.
    const auto id = add_product("KEEP", category);
    EXPECT_EQ(call("product_update", R"({"payload":{"token":")" + token + R"(","id":)" + std::to_string(id) +
                                         R"(,"name":"Gardé"}})")
                  .text,
              refused);
    // Needs no filter: the refused creation left nothing, so KEEP is the only product.
    EXPECT_EQ(scalar("SELECT name FROM products"), "Gardé");
}

}  // namespace
}  // namespace tovalin::commands
