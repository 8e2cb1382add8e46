/*
 * Drives the three category commands (list, create, update) through their table entries with JSON
 * text, so argument reading, the session check, the SQL and the audit row are tested together. The
 * fixture signs in once per test and pastes that token into the payloads; replies are compared as
 * exact text, and stored rows are read back with plain SQL. The table-driven tests run their cases
 * one after another on one database, so a case can depend on rows and ids left by those before it.
 * The last tests cover an update without a target row and an audit insert that fails.
 */
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "lib/dispatcher.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

// The number is SQLite's extended result code, the base code 19 (constraint) plus 256 times the
// kind: 19 + 8 * 256 = 2067 for UNIQUE, and 19 + 3 * 256 = 787 for the foreign key below.
constexpr const char* kUnique = "error returned from database: (code: 2067) UNIQUE constraint failed: categories.code";
constexpr const char* kForeignKey = "error returned from database: (code: 787) FOREIGN KEY constraint failed";

// Helpers shared by the category tests. Rows are written with raw SQL or through the commands and
// read back as one joined string, so a single comparison covers a whole row.
class CategoriesTest : public testing::DatabaseTest {
protected:
    // Runs a command through its table entry, arguments read as the dispatcher reads them.
    Reply call(std::string_view name, const std::string& args) {
        // The entry is looked up by name in the command table, so a command missing from the table
        // fails here even if its function exists.
        for (const auto& entry : category_commands())
            if (entry.name == name) return run_command(entry, env, json::Value::parse(args), nullptr);
        // ADD_FAILURE records the failure without leaving the function, so a reply still has to be
        // returned; it is a failed one with an empty text.
        ADD_FAILURE() << "no command " << name;
        return {false, ""};
    }
    // The fields follow the token directly, so a non-empty argument must begin with its own comma:
    // `,"id":1` gives {"payload":{"token":"...","id":1}}. Nothing is escaped; the caller passes
    // valid JSON.
    Reply call_with_payload(std::string_view name, const std::string& fields) {
        return call(name, R"({"payload":{"token":")" + token + "\"" + fields + "}}");
    }
    // A category as stored: every column the commands write, NULL shown as "-".
    std::string stored(std::int64_t id) {
        // In SQL, joining a NULL with || makes the whole result NULL, hence the ifnull around each
        // nullable column. A row with just a code and a name reads "ENT|Entretien|-|-|-|-|0|1".
        return scalar("SELECT code || '|' || name || '|' || ifnull(description, '-') || '|' || ifnull(parent_id, '-') "
                      "|| '|' || ifnull(icon, '-') || '|' || ifnull(color, '-') || '|' || ifnull(sort_order, '-') || "
                      "'|' || is_active FROM categories WHERE id = " + std::to_string(id));
    }
    // The argument is pasted after FROM, so it must be a name written in the test, not outside
    // text.
    int count(const std::string& table) { return std::stoi(scalar("SELECT COUNT(*) FROM " + table)); }

    // Initialised while the fixture is constructed, after the DatabaseTest base and before any
    // SetUp, so the database must already be usable at that point. The user it signs in is the one
    // the audit rows are compared with.
    std::string token = sign_in();
};

// Equal sort orders fall back to comparing codes byte by byte, where upper case comes before lower
// case: B (0x42), a (0x61), b (0x62). The inactive category 'a' is listed like the others.
TEST_F(CategoriesTest, ListsEveryCategoryBySortOrderThenCodeBytes) {
    EXPECT_EQ(call("categories_list", "{}").text, "[]");
    // On an empty table these rows get the ids 1 to 4 in the order written, so 'b' is 1 and 'a' is
    // 3. The checks on the JSON text below rely on those ids.
    exec("INSERT INTO categories (code, name, sort_order, is_active) VALUES ('b', 'n', 0, 1), ('B', 'n', 0, 1), "
         "('a', 'n', 0, 0), ('z', 'n', -1, 1)");
    // Becomes id 5 and has 'b' (id 1) as its parent. Its sort order of 5 puts it last.
    exec("INSERT INTO categories (code, name, description, parent_id, icon, color, sort_order) "
         "VALUES ('full', 'Fournitures', 'Tout', 1, 'box', '#ff0000', 5)");
    // An argument the command does not know is ignored, not refused.
    const auto list = json::Value::parse(call("categories_list", R"({"ignored": 1})").text);
    std::string codes;
    // Each code is followed by a blank, so the expected string ends with one too.
    for (const auto& category : list) codes += category["code"].get<std::string>() + " ";
    EXPECT_EQ(codes, "z B a b full ");
    // Keys in declared order, absent values as null.
    const std::string text = call("categories_list", "{}").text;
    // Searched in the raw text because the order of the keys is part of what is checked, and a
    // lookup by key in a parsed value would not show it.
    EXPECT_NE(text.find(R"({"id":5,"code":"full","name":"Fournitures","description":"Tout","parent_id":1,)"
                        R"("icon":"box","color":"#ff0000","sort_order":5,"is_active":1})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"id":3,"code":"a","name":"n","description":null,"parent_id":null,"icon":null,)"
                        R"("color":null,"sort_order":0,"is_active":0})"),
              std::string::npos)
        << text;
}

// A restored file may hold values that its columns' types do not promise: the list names the
// first that does not fit its field instead of converting it.
TEST_F(CategoriesTest, StoredValuesThatDoNotFitTheirFieldFailTheList) {
    // The column number that follows counts from 0 in the order id, code, name, description,
    // parent_id, icon, color, sort_order, is_active, which makes description 3, sort_order 7 and
    // is_active 8.
    const std::string prefix = "error occurred while decoding column ";
    struct Case {
        const char* name;
        const char* values;   // SET clause for the one category
        std::string failure;  // empty: listed
    };
    // SQLite keeps a value that its column's type cannot take without loss, so 2.5 stays REAL and
    // 'oui' stays TEXT. The last case breaks columns 7 and 8 and writes 8 first in the SET clause:
    // the reported column follows the field order, not the order of writing.
    const Case cases[] = {
        {"nullable columns as NULL", "description = NULL, parent_id = NULL, icon = NULL, color = NULL", ""},
        {"sort_order NULL", "sort_order = NULL", prefix + "7: unexpected null; expected INTEGER"},
        {"sort_order real", "sort_order = 2.5", prefix + "7: mismatched types; expected INTEGER, found REAL"},
        {"is_active text", "is_active = 'oui'", prefix + "8: mismatched types; expected INTEGER, found TEXT"},
        {"description blob", "description = X'00'", prefix + "3: mismatched types; expected TEXT, found BLOB"},
        {"first misfit in column order", "is_active = 'oui', sort_order = NULL",
         prefix + "7: unexpected null; expected INTEGER"},
    };
    // The row is deleted and inserted anew for each case, so a broken value from one case cannot
    // reach the next.
    for (const auto& c : cases) {
        exec("DELETE FROM categories");
        exec("INSERT INTO categories (id, code, name, description, sort_order) VALUES (1, 'C', 'n', 'd', 1)");
        // No WHERE is needed, as the table holds a single row at this point.
        exec(std::string("UPDATE categories SET ") + c.values);
        const Reply reply = call("categories_list", "{}");
        // An empty failure text stands for success; the text of a successful list is not compared
        // here.
        EXPECT_EQ(reply.ok, c.failure.empty()) << c.name;
        if (!c.failure.empty()) {
            EXPECT_EQ(reply.text, c.failure) << c.name;
        }
    }
}

// Successful and refused creations in one sequence. A success must add one category and one audit
// row, a refusal neither.
TEST_F(CategoriesTest, Create) {
    // Takes id 1. It serves as the parent in "every field" and as the code already taken in
    // "duplicate code", and it makes the first created category number 2.
    exec("INSERT INTO categories (code, name) VALUES ('PAP', 'Papeterie')");
    struct Case {
        const char* name;
        std::string args;  // the whole argument object
        const char* reply;
        const char* stored;  // the new row, or nullptr when none is stored
    };
    // The token with its JSON quotes, ready to be placed as an object value or as an array
    // element.
    const std::string t = "\"" + token + "\"";
    // The successful cases expect the ids 2 to 7 in this order, so adding, removing or moving one
    // shifts the replies after it. Codes are compared as received: " pap " and "pap" both pass
    // beside "PAP". The array form gives the fields by position (token, code, name, description,
    // parent_id, icon, color, sort_order) and needs all eight, even when they are null. A
    // parent_id of 0 is not read as "no parent" but fails on the foreign key.
    const Case cases[] = {
        {"required fields only", R"({"payload":{"token":)" + t + R"(,"code":"ENT","name":"Entretien"}})", "2",
         "ENT|Entretien|-|-|-|-|0|1"},
        {"every field", R"({"payload":{"token":)" + t + R"(,"code":"INF","name":"Info","description":"PC",)"
                        R"("parent_id":1,"icon":"pc","color":"#00f","sort_order":3,"extra":true}})",
         "3", "INF|Info|PC|1|pc|#00f|3|1"},
        {"null optional fields", R"({"payload":{"token":)" + t + R"(,"code":"NUL","name":"n","description":null,)"
                                 R"("sort_order":null}})",
         "4", "NUL|n|-|-|-|-|0|1"},
        {"texts as received", R"({"payload":{"token":)" + t + R"(,"code":" pap ","name":""}})", "5", " pap ||-|-|-|-|0|1"},
        {"code in another case", R"({"payload":{"token":)" + t + R"(,"code":"pap","name":"p"}})", "6", "pap|p|-|-|-|-|0|1"},
        {"array of eight", R"({"payload":[)" + t + R"(,"ARR","Tableau",null,null,null,null,7]})", "7",
         "ARR|Tableau|-|-|-|-|7|1"},
        {"duplicate code", R"({"payload":{"token":)" + t + R"(,"code":"PAP","name":"x"}})", kUnique, nullptr},
        {"parent without a row", R"({"payload":{"token":)" + t + R"(,"code":"ORPH","name":"x","parent_id":0}})",
         kForeignKey, nullptr},
        {"empty token", R"({"payload":{"token":"","code":"X1","name":"x"}})",
         "Session invalide. Veuillez vous reconnecter.", nullptr},
        {"unknown token", R"({"payload":{"token":"session_0","code":"X2","name":"x"}})",
         "Session expirée ou invalide.", nullptr},
        {"missing name", R"({"payload":{"token":)" + t + R"(,"code":"X3"}})",
         "invalid args `payload` for command `category_create`: missing field `name`", nullptr},
        {"array of seven", R"({"payload":[)" + t + R"(,"X4","x",null,null,null,null]})",
         "invalid args `payload` for command `category_create`: invalid length 7, expected struct CategoryCreate "
         "with 8 elements",
         nullptr},
        {"no payload", "{}",
         "invalid args `payload` for command `category_create`: command category_create missing required key payload",
         nullptr},
    };
    // The counts are taken again before each case, since earlier successes have already added
    // rows.
    for (const auto& c : cases) {
        const int categories = count("categories"), audits = count("audit_logs");
        const Reply reply = call("category_create", c.args);
        EXPECT_EQ(reply.text, c.reply) << c.name;
        EXPECT_EQ(reply.ok, c.stored != nullptr) << c.name;
        if (c.stored) {
            // The reply to a creation is the new id as text. If a case meant to succeed returns an
            // error text instead, stoll throws and the remaining cases do not run.
            EXPECT_EQ(stored(std::stoll(reply.text)), c.stored) << c.name;
            // The newest audit row must name the signed-in user, the action and the id just
            // returned. The subquery on users needs no WHERE because this test signs in one user.
            EXPECT_EQ(scalar("SELECT user_id || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                             "ifnull(details, 'NULL') FROM audit_logs ORDER BY id DESC LIMIT 1"),
                      scalar("SELECT id FROM users") + "|category_create|category|" + reply.text + "|NULL")
                << c.name;
        }
        // Checked for refused cases as well: with no stored row expected, both counts must stay
        // where they were.
        EXPECT_EQ(count("categories"), categories + (c.stored ? 1 : 0)) << c.name;
        EXPECT_EQ(count("audit_logs"), audits + (c.stored ? 1 : 0)) << c.name;
    }
}

// Replaces each "$NAME" of a text by its value.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    // The search restarts from the beginning after each replacement, so a value must not contain
    // its own name: replacing "$ID" by "x$ID" would never end. With "$ID" given as "7",
    // {"id":$ID,"parent_id":$ID} becomes {"id":7,"parent_id":7}.
    for (const auto& [name, value] : values)
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    return text;
}

// Fields are written one after another in the order code, name, description, parent_id, icon,
// color, sort_order, is_active. A failure stops the walk, keeps what was written before it and
// leaves no audit row.
TEST_F(CategoriesTest, Update) {
    // Id 1 in this test: the valid parent in "every field", and the owner of the code that "code
    // taken, then name" asks for.
    exec("INSERT INTO categories (code, name) VALUES ('OTHER', 'Autre')");
    struct Case {
        const char* name;
        const char* payload;  // $TOKEN: a signed-in token; $ID: the updated category
        const char* reply;
        const char* stored;  // the row afterwards
        bool audited;
    };
    // The row as inserted for each case, in the format of stored(): no parent, and is_active 1,
    // which the insert leaves to the column's default.
    const char* kBefore = "CODE|Nom|Desc|-|ico|#000|4|1";
    // A null field counts as absent, so an update cannot clear a column, whereas an empty text is
    // written. With a taken code the name "Jamais" is not reached; with parent 999 the name is
    // already stored and the icon is not. In the array form the ten positions are the token, the
    // id and the eight fields in writing order.
    const Case cases[] = {
        {"no field", R"({"token":"$TOKEN","id":$ID})", "null", kBefore, true},
        {"every field null",
         R"({"token":"$TOKEN","id":$ID,"code":null,"name":null,"description":null,"parent_id":null,"icon":null,)"
         R"("color":null,"sort_order":null,"is_active":null})",
         "null", kBefore, true},
        {"every field",
         R"({"token":"$TOKEN","id":$ID,"code":"NEW","name":"Neuf","description":"D","parent_id":1,"icon":"i",)"
         R"("color":"c","sort_order":-1,"is_active":0})",
         "null", "NEW|Neuf|D|1|i|c|-1|0", true},
        {"one field", R"({"token":"$TOKEN","id":$ID,"color":""})", "null", "CODE|Nom|Desc|-|ico||4|1", true},
        {"is_active any integer", R"({"token":"$TOKEN","id":$ID,"is_active":2})", "null",
         "CODE|Nom|Desc|-|ico|#000|4|2", true},
        {"own parent", R"({"token":"$TOKEN","id":$ID,"parent_id":$ID})", "null", "CODE|Nom|Desc|$ID|ico|#000|4|1",
         true},
        {"code taken, then name", R"({"token":"$TOKEN","id":$ID,"code":"OTHER","name":"Jamais"})", kUnique, kBefore,
         false},
        {"name, then unknown parent, then icon",
         R"({"token":"$TOKEN","id":$ID,"name":"Gardé","parent_id":999,"icon":"jamais"})", kForeignKey,
         "CODE|Gardé|Desc|-|ico|#000|4|1", false},
        {"empty token", R"({"token":"","id":$ID,"name":"x"})", "Session invalide. Veuillez vous reconnecter.",
         kBefore, false},
        {"array of ten", R"(["$TOKEN",$ID,null,"Tableau",null,null,null,null,null,null])", "null",
         "CODE|Tableau|Desc|-|ico|#000|4|1", true},
        {"array of nine", R"(["$TOKEN",$ID,null,"Tableau",null,null,null,null,null])",
         "invalid args `payload` for command `category_update`: invalid length 9, expected struct CategoryUpdate "
         "with 10 elements",
         kBefore, false},
        {"missing id", R"({"token":"$TOKEN","name":"x"})",
         "invalid args `payload` for command `category_update`: missing field `id`", kBefore, false},
    };
    for (const auto& c : cases) {
        // The updated_at far in the past is a marker: if it has changed after the call, some
        // statement wrote to the row.
        const std::string id = scalar(
            "INSERT INTO categories (code, name, description, icon, color, sort_order, updated_at) "
            "VALUES ('CODE', 'Nom', 'Desc', 'ico', '#000', 4, '2000-01-01 00:00:00') RETURNING id");
        // The id differs from case to case, so payloads and expected rows carry names that are
        // filled in here.
        const std::vector<std::pair<std::string, std::string>> values = {{"$TOKEN", token}, {"$ID", id}};
        const std::string expected = fill(c.stored, values);
        const int audits = count("audit_logs");

        // The braces are added here, so a payload may be an object or an array.
        const Reply reply = call("category_update", "{\"payload\":" + fill(c.payload, values) + "}");
        EXPECT_EQ(reply.text, c.reply) << c.name;
        EXPECT_EQ(stored(std::stoll(id)), expected) << c.name;
        // Each statement that ran set updated_at; a walk with no field present touches nothing.
        EXPECT_EQ(scalar("SELECT updated_at = '2000-01-01 00:00:00' FROM categories WHERE id = " + id),
                  expected == kBefore ? "1" : "0")
            << c.name;
        // An update that changes no field still leaves an audit row, so the audit does not depend
        // on a column having been written.
        EXPECT_EQ(count("audit_logs"), audits + (c.audited ? 1 : 0)) << c.name;
        if (c.audited) {
            EXPECT_EQ(scalar("SELECT action || '|' || entity_type || '|' || entity_id || '|' || "
                             "ifnull(details, 'NULL') FROM audit_logs ORDER BY id DESC LIMIT 1"),
                      "category_update|category|" + id + "|NULL")
                << c.name;
        }
        // Frees the code 'CODE', which is unique, for the next case's insert. The row that became
        // its own parent can be deleted too, as no reference is left once the statement ends.
        exec("DELETE FROM categories WHERE id = " + id);
    }
}

// An UPDATE whose WHERE matches no row succeeds in SQLite and checks no foreign key. So parent
// 999, refused for an existing category in the test above, passes here and the reply is the usual
// null.
TEST_F(CategoriesTest, UpdateOfAnIdWithoutRowIsAuditedAndTestsNoReference) {
    const Reply reply = call_with_payload("category_update", R"(,"id":4242,"name":"x","parent_id":999)");
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(count("categories"), 0);
    // The audited id is the one from the request, although no category has it.
    EXPECT_EQ(scalar("SELECT action || '|' || entity_id FROM audit_logs"), "category_update|4242");
}

// A failed audit insert: the new category is not kept (it was reported as a failure), while the
// fields an update wrote before stay written, each committed on its own.
TEST_F(CategoriesTest, FailedAudit) {
    // Makes each insert into audit_logs fail from here on. RAISE(ABORT) gives SQLite's code for a
    // trigger, 19 + 7 * 256 = 1811, followed by the trigger's own message.
    exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    const std::string refused = "error returned from database: (code: 1811) audit refused";
    EXPECT_EQ(call_with_payload("category_create", R"(,"code":"X","name":"x")").text, refused);
    EXPECT_EQ(count("categories"), 0);

    // An existing row to update, added once the creation has been shown to leave the table empty.
    const auto id = add_category("KEEP");
    EXPECT_EQ(call_with_payload("category_update", R"(,"id":)" + std::to_string(id) + R"(,"name":"Gardé")").text,
              refused);
    EXPECT_EQ(scalar("SELECT name FROM categories"), "Gardé");
}

}  // namespace
}  // namespace tovalin::commands
