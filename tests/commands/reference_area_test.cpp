/*
 * Checks the list, create and update commands of any area described by a ReferenceArea, so that
 * areas with the same behaviour share one set of tests. The fixture methods build JSON arguments,
 * run a command through the table and read rows back as quoted SQL values, which the tests compare
 * before and after a call. Table, command and record names come from the parameter; the expected
 * texts are assembled from them. Many tests count audit_logs without a filter and so rely on
 * signing in adding no audit row.
 */
#include "reference_area_test.hpp"

#include "commands/helpers/session.hpp"

namespace tovalin::testing {

namespace {

// Answers the empty token only; a token of one blank is already looked up and gets the second
// text.
constexpr const char* kSessionMissing = "Session invalide. Veuillez vous reconnecter.";
constexpr const char* kSessionUnknown = "Session expirée ou invalide.";

// Escapes quotes and backslashes, so any token or code can be placed inside JSON text.
std::string quoted_json(const std::string& text) { return json::Value(text).dump(); }

// The items must already be JSON text, since they are not quoted here: the items "" (two quote
// characters) and 1 give ["",1]. An empty list gives [].
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
}

// Takes raw JSON, which lets the decoding tests pass arrays, numbers or null where an object is
// expected.
std::string payload_args(const std::string& payload) { return R"({"payload":)" + payload + "}"; }

}  // namespace

ReferenceDataTest::ReferenceDataTest() {
    token = sign_in();
    // Looked up by name because a test may sign in a second user, after which an unfiltered query
    // would be ambiguous.
    user_id = std::stoll(scalar("SELECT id FROM users WHERE username = 'admin'"));
}

Reply ReferenceDataTest::call(const std::string& name, const std::string& args) {
    for (const auto& entry : table_)
        if (entry.name == name) return run_command(entry, env, json::Value::parse(args), nullptr);
    // An unknown name is an ordinary failed reply, so it passes the check in failure(); tests have
    // to compare the returned text to notice a misspelt command.
    return {false, "Command " + name + " not found"};
}

// The check does not stop the test. A failed call returns an empty text, which callers must handle
// before converting it to a number.
std::string ReferenceDataTest::ok(const std::string& name, const std::string& args) {
    const Reply reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << " " << args << ": " << reply.text;
    return reply.ok ? reply.text : "";
}

// The mirror of ok(): an unexpected success is reported and gives an empty text, which then also
// differs from the message the caller expects.
std::string ReferenceDataTest::failure(const std::string& name, const std::string& args) {
    const Reply reply = call(name, args);
    EXPECT_FALSE(reply.ok) << name << " " << args << " succeeded: " << reply.text;
    return reply.ok ? "" : reply.text;
}

// A comma always follows the token, so the fields must not be empty or the JSON would be invalid.
std::string ReferenceDataTest::signed_payload(const std::string& fields) const {
    return payload_args(R"({"token":)" + quoted_json(token) + "," + fields + "}");
}

// Column names come from the database itself, so a column added to the table is compared without a
// change here.
std::map<std::string, std::string> ReferenceDataTest::row(const std::string& table, std::int64_t id) {
    auto columns = db::fetch_all(
        pool(), "SELECT name FROM pragma_table_info(?1)", [](const db::Statement& r) { return r.text(0); }, table);
    EXPECT_TRUE(columns.ok());
    std::map<std::string, std::string> values;
    // One query per column. The names are joined into the SQL because identifiers cannot be bound
    // as parameters, and quote() keeps a NULL apart from the text 'NULL'.
    for (const auto& column : *columns)
        values[column] = scalar("SELECT quote(" + column + ") FROM " + table + " WHERE id = " + std::to_string(id));
    return values;
}

// The argument is pasted after FROM, so it may carry a condition, as in "audit_logs WHERE action =
// '...'".
std::int64_t ReferenceDataTest::count(const std::string& table_and_filter) {
    return std::stoll(scalar("SELECT COUNT(*) FROM " + table_and_filter));
}

// Goes around the commands and so leaves no audit row. The code stands between single quotes in
// the SQL and must not contain one.
std::int64_t ReferenceDataTest::add_location(const std::string& code) {
    exec("INSERT INTO locations (code, name, type) VALUES ('" + code + "', 'Lieu " + code + "', 'depot')");
    return std::stoll(scalar("SELECT id FROM locations WHERE code = '" + code + "'"));
}

// The code is escaped as a JSON value but also pasted as it is into the name, so it must not need
// escaping. The extra members bring their own leading comma. Code K without extras gives
// "code":"K","name":"Nom K".
std::string ReferenceAreaTest::create_args(const std::string& code, const std::string& token_text) const {
    return payload_args(R"({"token":)" + quoted_json(token_text) + R"(,"code":)" + quoted_json(code) +
                        R"(,"name":"Nom )" + code + "\"" + area().create_extra + "}");
}

// Gives 0 when the creation failed; ok() has then already marked the test as failed.
std::int64_t ReferenceAreaTest::create(const std::string& code) {
    const std::string id = ok(area().create, create_args(code, token));
    return id.empty() ? 0 : std::stoll(id);
}

namespace {

TEST_P(ReferenceAreaTest, ListsEveryRowByCodeInByteOrder) {
    EXPECT_EQ(ok(area().list, "{}"), "[]");
    // Created out of order on purpose. By bytes, "10" comes before "9" because 1 sorts before 9,
    // capitals come before small letters, and "é" is last because its UTF-8 form starts above the
    // ASCII range.
    for (const char* code : {"b", "é", "B", "10", "9"}) create(code);
    // An inactive row must still be listed, in its usual place.
    exec("UPDATE " + area().table + " SET is_active = 0 WHERE code = 'B'");

    const std::string listed = ok(area().list, "{}");
    std::vector<std::string> codes;
    for (const auto& item : json::Value::parse(listed)) codes.push_back(item["code"].get<std::string>());
    EXPECT_EQ(codes, (std::vector<std::string>{"10", "9", "B", "b", "é"}));
    // Arguments are ignored.
    EXPECT_EQ(ok(area().list, R"({"token":5,"payload":"x"})"), listed);
}

// Nothing is trimmed: code " a b " gives the name "Nom  a b " with two blanks, one from the prefix
// and one from the code.
TEST_P(ReferenceAreaTest, CreationStoresTextsAsReceivedAndOneAuditRow) {
    const std::string id = ok(area().create, create_args(" a b ", token));
    // Stops here on failure, because std::stoll throws on an empty text.
    ASSERT_FALSE(id.empty());
    auto stored = row(area().table, std::stoll(id));
    EXPECT_EQ(stored["code"], "' a b '");
    EXPECT_EQ(stored["name"], "'Nom  a b '");
    EXPECT_EQ(stored["is_active"], "1");
    // Reads without a filter, since this creation is the only audited action so far.
    EXPECT_EQ(scalar("SELECT quote(user_id) || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                     "quote(details) FROM audit_logs"),
              std::to_string(user_id) + "|" + area().create + "|" + area().entity_type + "|" + id + "|NULL");
}

TEST_P(ReferenceAreaTest, DuplicateCodeFailsOnTheUniqueConstraint) {
    // An empty code is accepted once and then counts as taken like any other.
    create("");
    EXPECT_EQ(failure(area().create, create_args("", token)),
              "error returned from database: (code: 2067) UNIQUE constraint failed: " + area().table + ".code");
    EXPECT_EQ(count(area().table), 1);
    // The one entry belongs to the first creation; the refused one adds none.
    EXPECT_EQ(count("audit_logs"), 1);
}

TEST_P(ReferenceAreaTest, SessionRefusalsWriteNothing) {
    const std::int64_t id = create("K");
    // An old timestamp, so that even a rewrite of updated_at alone would show in the final
    // comparison.
    exec("UPDATE " + area().table + " SET updated_at = '2000-01-01 00:00:00'");
    const auto before = row(area().table, id);
    const std::string locked = sign_in("parti");
    // The sessions table is searched by the digest of the token, not by the token itself. Setting
    // locked_at is what ends this session, while its row stays in place.
    exec("UPDATE sessions SET locked_at = datetime('now') WHERE token = '" + commands::session_token_digest(locked) +
         "'");

    struct Case {
        const char* name;
        std::string token;
        const char* text;
    };
    // substr(7) cuts off the seven letters of "session", so that case differs from the valid token
    // only in capitals and shows that tokens are compared exactly.
    const Case cases[] = {
        {"empty token", "", kSessionMissing},
        {"one blank", " ", kSessionUnknown},
        {"unknown token", "session_00000000000000000000000000000000", kSessionUnknown},
        {"token in upper case", "SESSION" + token.substr(7), kSessionUnknown},
        {"session locked by sign-out", locked, kSessionUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(area().create, create_args("NEW", c.token)), c.text) << c.name;
        EXPECT_EQ(failure(area().update, payload_args(R"({"token":)" + quoted_json(c.token) + R"(,"id":)" +
                                                      std::to_string(id) + R"(,"name":"X"})")),
                  c.text)
            << c.name;
    }
    // The single row and the single audit entry both come from the creation of K at the start.
    EXPECT_EQ(count(area().table), 1);
    EXPECT_EQ(count("audit_logs"), 1);
    EXPECT_EQ(row(area().table, id), before);
}

// Goes through the fields one at a time, with a new row for each, and checks that only the named
// column and updated_at change. A final case without any field must leave the whole row alone,
// updated_at included, and still be audited.
TEST_P(ReferenceAreaTest, UpdateWritesEachPresentFieldAlone) {
    // The update values that refer to a location use id 1, so the test cannot go on if this one
    // got another id.
    ASSERT_EQ(add_location("REF"), 1);
    std::vector<UpdateValue> cases = area().update_values;
    cases.push_back({"", "", ""});  // no field at all
    for (const auto& c : cases) {
        const std::string label = c.key.empty() ? "no field" : c.key;
        // The label makes the code unique for each round, for example "U-name" for the field name.
        const std::int64_t id = create("U-" + label);
        exec("UPDATE " + area().table + " SET updated_at = '2000-01-01 00:00:00' WHERE id = " + std::to_string(id));
        const auto before = row(area().table, id);
        // Carries its own comma because it follows the id: the key is_active with the value 0
        // gives ,"is_active":0.
        const std::string field = c.key.empty() ? "" : ",\"" + c.key + "\":" + c.json;
        EXPECT_EQ(ok(area().update, signed_payload(R"("id":)" + std::to_string(id) + field)), "null") << label;

        const auto after = row(area().table, id);
        // The order of the branches matters: the written column is compared with its expected
        // value first, then updated_at must differ if a field was sent, and whatever remains must
        // be identical.
        for (const auto& [column, value] : before) {
            if (column == c.key)
                EXPECT_EQ(after.at(column), c.stored) << label;
            else if (column == "updated_at" && !c.key.empty())
                EXPECT_NE(after.at(column), value) << label << ": updated_at not rewritten";
            else
                EXPECT_EQ(after.at(column), value) << label << ": " << column << " changed";
        }
        // Only the newest entry is read, since the creation and the earlier rounds have logged
        // theirs too.
        EXPECT_EQ(scalar("SELECT quote(user_id) || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                         "quote(details) FROM audit_logs ORDER BY id DESC LIMIT 1"),
                  std::to_string(user_id) + "|" + area().update + "|" + area().entity_type + "|" + std::to_string(id) +
                      "|NULL")
            << label;
    }
}

TEST_P(ReferenceAreaTest, NullFieldsKeepTheStoredValues) {
    const std::int64_t id = create("K");
    exec("UPDATE " + area().table + " SET updated_at = '2000-01-01 00:00:00'");
    const auto before = row(area().table, id);
    std::string nulls;
    // Sends every optional field as null, which must act like leaving them all out.
    for (const auto& field : area().update_values) nulls += ",\"" + field.key + "\":null";
    EXPECT_EQ(ok(area().update, signed_payload(R"("id":)" + std::to_string(id) + nulls)), "null");
    // The comparison includes updated_at, so it also proves that no write took place.
    EXPECT_EQ(row(area().table, id), before);
    EXPECT_EQ(count("audit_logs WHERE action = '" + area().update + "'"), 1);
}

TEST_P(ReferenceAreaTest, UnknownIdChangesNothingAndIsStillAudited) {
    // An existing row that the update must not touch; the name X may then appear nowhere in the
    // table.
    create("K");
    EXPECT_EQ(ok(area().update, signed_payload(R"("id":999,"name":"X")")), "null");
    EXPECT_EQ(count(area().table + " WHERE name = 'X'"), 0);
    EXPECT_EQ(scalar("SELECT entity_id FROM audit_logs WHERE action = '" + area().update + "'"), "999");
}

// The payload puts name before code, yet code is written first: the order of writing is fixed by
// the command, not by the JSON. The taken code ends the update, so the name remains "Nom B" and
// nothing is logged.
TEST_P(ReferenceAreaTest, TakenCodeEndsTheUpdateBeforeLaterFields) {
    create("A");
    const std::int64_t b = create("B");
    EXPECT_EQ(
        failure(area().update, signed_payload(R"("id":)" + std::to_string(b) + R"(,"name":"Renamed","code":"A")")),
        "error returned from database: (code: 2067) UNIQUE constraint failed: " + area().table + ".code");
    auto stored = row(area().table, b);
    EXPECT_EQ(stored["code"], "'B'");
    EXPECT_EQ(stored["name"], "'Nom B'");
    EXPECT_EQ(count("audit_logs WHERE action = '" + area().update + "'"), 0);
}

// The value is not reduced to 0 or 1; the 7 comes back unchanged in the listing.
TEST_P(ReferenceAreaTest, AnyIntegerIsStoredAsIsActive) {
    const std::int64_t id = create("K");
    ok(area().update, signed_payload(R"("id":)" + std::to_string(id) + R"(,"is_active":7)"));
    EXPECT_EQ(json::Value::parse(ok(area().list, "{}"))[0]["is_active"], 7);
}

TEST_P(ReferenceAreaTest, FailedAuditRowLeavesNoCreatedRowButKeepsUpdatedFields) {
    // Has to come before the trigger, because a creation is undone when its audit row is refused.
    const std::int64_t id = create("K");
    exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    const std::string refused = "error returned from database: (code: 1811) audit refused";

    EXPECT_EQ(failure(area().create, create_args("NEW", token)), refused);
    EXPECT_EQ(count(area().table + " WHERE code = 'NEW'"), 0);

    EXPECT_EQ(failure(area().update, signed_payload(R"("id":)" + std::to_string(id) + R"(,"name":"Renamed")")),
              refused);
    // The name was written before the audit insert failed and is not rolled back.
    EXPECT_EQ(row(area().table, id)["name"], "'Renamed'");
}

struct DecodeCase {
    std::string name;
    std::string args;      // the whole argument object
    std::string expected;  // the failure text; the session text when the payload decodes
};

// Runs the same malformed payloads against both commands. The token is empty in the payloads that
// are well formed, so a successful decode shows as the missing session text and nothing is ever
// written.
TEST_P(ReferenceAreaTest, PayloadDecodingTable) {
    for (const bool is_update : {false, true}) {
        const std::string& command = is_update ? area().update : area().create;
        const std::string& record = is_update ? area().update_record : area().create_record;
        const std::vector<std::string>& fields = is_update ? area().update_array : area().create_array;
        const std::string n = std::to_string(fields.size());
        const std::string wrap = "invalid args `payload` for command `" + command + "`: ";
        // Dropping and adding one element tests both sides of the exact length. The field list
        // must not be empty.
        std::vector<std::string> short_array(fields.begin(), fields.end() - 1);
        std::vector<std::string> long_array = fields;
        long_array.push_back("null");

        // Array elements are checked as they are read, so [5] fails on its type before its length
        // matters. In an object the keys are visited in byte order: code comes before name, so the
        // 5 is reported and not the 7, and a missing field is reported only after the types of
        // those present.
        std::vector<DecodeCase> cases = {
            {"array of every field in declared order", payload_args(joined(fields)), kSessionMissing},
            {"array one short", payload_args(joined(short_array)),
             wrap + "invalid length " + std::to_string(short_array.size()) + ", expected struct " + record + " with " +
                 n + " elements"},
            {"array one long", payload_args(joined(long_array)),
             wrap + "invalid length " + std::to_string(long_array.size()) + ", expected fewer elements in array"},
            {"wrong type in an array beats its shortness", payload_args("[5]"),
             wrap + "invalid type: integer `5`, expected a string"},
            {"first wrong type in byte order, before the missing token", payload_args(R"({"name":7,"code":5})"),
             wrap + "invalid type: integer `5`, expected a string"},
            {"empty object names the first required field", payload_args("{}"), wrap + "missing field `token`"},
            {"token null", payload_args(R"({"token":null,"id":1,"code":"c","name":"n","type":"t"})"),
             wrap + "invalid type: null, expected a string"},
            {"payload as a string", payload_args(R"("x")"),
             wrap + "invalid type: string \"x\", expected struct " + record},
            {"payload null", payload_args("null"), wrap + "invalid type: null, expected struct " + record},
            {"payload as a number", payload_args("1.5"),
             wrap + "invalid type: floating point `1.5`, expected struct " + record},
            {"no payload key", R"({"token":""})", wrap + "command " + command + " missing required key payload"},
        };
        if (is_update) {
            std::string nulls;
            for (const auto& field : area().update_values) nulls += ",\"" + field.key + "\":null";
            cases.push_back(
                {"optional fields null", payload_args(R"({"token":"","id":1)" + nulls + "}"), kSessionMissing});
            cases.push_back(
                {"unknown keys ignored", payload_args(R"({"token":"","id":1,"Code":5,"colour":[]})"), kSessionMissing});
            cases.push_back({"id missing", payload_args(R"({"token":"","code":"c"})"), wrap + "missing field `id`"});
            cases.push_back({"id written 3.0", payload_args(R"({"token":"","id":3.0})"),
                             wrap + "invalid type: floating point `3.0`, expected i64"});
            // 2^63 is one more than the largest signed 64-bit integer, 9223372036854775807, so the
            // message speaks of an invalid value and not of an invalid type.
            cases.push_back({"id from 2^63", payload_args(R"({"token":"","id":9223372036854775808})"),
                             wrap + "invalid value: integer `9223372036854775808`, expected i64"});
            cases.push_back({"is_active as text", payload_args(R"({"token":"","id":1,"is_active":"1"})"),
                             wrap + "invalid type: string \"1\", expected i64"});
            // The key id sorts before name, so the text "7" is reported although name also has a
            // wrong type.
            cases.push_back({"first wrong type in byte order", payload_args(R"({"token":"","name":true,"id":"7"})"),
                             wrap + "invalid type: string \"7\", expected i64"});
        } else {
            cases.push_back(
                {"extra key ignored",
                 payload_args(R"({"token":"","code":"c","name":"n","colour":5)" + area().create_extra + "}"),
                 kSessionMissing});
            cases.push_back({"key in another case is no key",
                             payload_args(R"({"token":"","Code":"c","name":"n")" + area().create_extra + "}"),
                             wrap + "missing field `code`"});
            // Sends both notes and description with the same wrong value. Unknown keys are
            // ignored, so an area that has either one gives the same message.
            cases.push_back({"optional field of the wrong type",
                             payload_args(R"({"token":"","code":"c","name":"n","notes":1,"description":1)" +
                                          area().create_extra + "}"),
                             wrap + "invalid type: integer `1`, expected a string"});
        }
        // A payload that decodes reaches the session check, which refuses the empty token.
        for (const auto& c : cases) {
            const Reply reply = call(command, c.args);
            EXPECT_FALSE(reply.ok) << command << ", " << c.name;
            EXPECT_EQ(reply.text, c.expected) << command << ", " << c.name;
        }
    }
    // Covers both commands at once: after all the cases, neither table may hold a row.
    EXPECT_EQ(count(area().table), 0);
    EXPECT_EQ(count("audit_logs"), 0);
}

}  // namespace
}  // namespace tovalin::testing
