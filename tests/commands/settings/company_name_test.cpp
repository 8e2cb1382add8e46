/*
 * Checks how the company name is stored and read back, calling the command functions directly and
 * once through the command table, where the JSON payload is decoded as well. Replies are compared
 * as JSON text, which keeps a missing name, null, apart from an empty one, "".
 */
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "commands/settings/settings.hpp"
#include "lib/dispatcher.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

class CompanyNameTest : public testing::DatabaseTest {
protected:
    std::string stored_name() { return json::write(*get_company_name(env)); }
    // Goes through run_command with JSON text, so the decoding that a direct set_company_name call
    // skips takes part. A name absent from the table gives a failed reply.
    Reply call_set(const std::string& args) {
        for (const auto& entry : settings_commands())
            if (entry.name == "set_company_name") return run_command(entry, env, json::Value::parse(args), nullptr);
        return {false, "no set_company_name"};
    }
};

TEST_F(CompanyNameTest, FreshDatabaseHasNoName) { EXPECT_EQ(stored_name(), "null"); }

TEST_F(CompanyNameTest, SetTrimsAndUpsertsOneRow) {
    struct Case {
        const char* name;
        const char* input;
        const char* expected;  // the reply of get_company_name
    };
    const Case cases[] = {
        {"spaces around, inner spaces kept", "  Mairie de  Saint-Ouen \t", "\"Mairie de  Saint-Ouen\""},
        {"accents and a no-break space around", "\u00A0Économat de l’Hôtel-Dieu\u3000", "\"Économat de l’Hôtel-Dieu\""},
        {"spaces only give the empty name, not null", "   ", "\"\""},
        {"a later name replaces the row", "Service des achats", "\"Service des achats\""},
    };
    // The cases share one database and run in order, so the row count stays 1 only if each name
    // replaces the one before.
    for (const auto& c : cases) {
        auto r = set_company_name(env, {c.input});
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
        EXPECT_EQ(json::write(*r), "null") << c.name;
        EXPECT_EQ(stored_name(), c.expected) << c.name;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_settings"), "1") << c.name;
    }
}

TEST_F(CompanyNameTest, DroppedTableIsRecreated) {
    ASSERT_TRUE(set_company_name(env, {"Avant"}).ok());
    exec("DROP TABLE app_settings");
    // With the table gone a read answers null rather than an error, and the next write works
    // again.
    EXPECT_EQ(stored_name(), "null");
    ASSERT_TRUE(set_company_name(env, {"Après"}).ok());
    EXPECT_EQ(stored_name(), "\"Après\"");
}

TEST_F(CompanyNameTest, UnreadablePayloadChangesNothing) {
    ASSERT_TRUE(set_company_name(env, {"Gardé"}).ok());
    const Reply missing = call_set(R"({"payload":{"nom":"Autre"}})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "invalid args `payload` for command `set_company_name`: missing field `name`");
    // An array payload is read by position, so this call succeeds and sets the name that the
    // refused null below must leave in place.
    EXPECT_EQ(call_set(R"({"payload":["Par position"]})").text, "null");
    EXPECT_EQ(stored_name(), "\"Par position\"");
    EXPECT_FALSE(call_set(R"({"payload":{"name":null}})").ok);
    EXPECT_EQ(stored_name(), "\"Par position\"");
}

}  // namespace
}  // namespace tovalin::commands
