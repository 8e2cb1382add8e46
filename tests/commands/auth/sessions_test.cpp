/*
 * Follows a session from sign-in through its checks to sign-out, with accounts inserted straight
 * into the users table. Tokens come from the login replies, and the tests find the matching rows
 * by digest to watch the activity and lock times. Sign-in refusals share one reply and leave no
 * rows, and tokens that match nothing give null instead of an error. A last group goes through the
 * command table with JSON arguments to pin the exact texts for malformed input.
 */
#include <gtest/gtest.h>

#include "commands/auth/auth.hpp"
#include "commands/auth/auth_testing.hpp"
#include "commands/helpers/session.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands::auth {
namespace {

using testing::call;
using testing::reference_hash;

class SessionsTest : public tovalin::testing::DatabaseTest {
protected:
    // The values go into the SQL text as they are, so they must not contain a single quote; names
    // and PHC strings used here have none. The id is looked up by name afterwards, so the name
    // must be unique.
    std::int64_t add_account(const std::string& username, const std::string& password_hash, int is_active = 1) {
        exec("INSERT INTO users (username, password_hash, is_active) VALUES ('" + username + "', '" + password_hash +
             "', " + std::to_string(is_active) + ")");
        return std::stoll(scalar("SELECT id FROM users WHERE username = '" + username + "'"));
    }

    // Uses EXPECT because the ASSERT macros return without a value and can't stand in a function
    // that returns one. On failure the caller gets an empty reply and the test goes on.
    json::Reply login_as(const std::string& username, const std::string& password) {
        auto reply = login(env, LoginPayload{username, password});
        EXPECT_TRUE(reply.ok()) << reply.error_text();
        return reply ? *reply : json::Reply();
    }

    // Looks the row up by the digest, which is what the table keeps. `column` may be any SQL
    // expression: "locked_at IS NULL" reads as "1" or "0".
    std::string session_column(const std::string& column, const std::string& token) {
        return scalar("SELECT " + column + " FROM sessions WHERE token = '" + session_token_digest(token) + "'");
    }
};

TEST_F(SessionsTest, LoginRefusalsAndSuccess) {
    const std::int64_t admin = add_account("admin", reference_hash("secret1"));
    add_account("dormant", reference_hash("secret1"), 0);
    // A hash whose parameters would hold the sign-in for hours (as a crafted restore could store).
    const std::string right = reference_hash("secret1");
    // The salt and hash of the right password are put behind a pass count of 2^32-1, so the cost
    // is the one reason to refuse.
    add_account("costly",
                "$argon2id$v=19$m=19456,t=4294967295,p=1" + right.substr(right.rfind('$', right.rfind('$') - 1)));

    struct Case {
        const char* name;
        std::string username;
        std::string password;
    };
    // An unknown name, an inactive account and a wrong password get the same message, so the reply
    // doesn't reveal which names exist. Names are compared exactly, with case and blanks.
    const Case refused[] = {
        {"unknown user", "nobody", "secret1"},
        {"inactive user", "dormant", "secret1"},
        {"wrong password", "admin", "secret2"},
        {"stored hash of excessive cost", "costly", "secret1"},
        {"name in another case", "Admin", "secret1"},
        {"name with a blank before", " admin", "secret1"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(json::write(login_as(c.username, c.password)),
                  R"({"ok":false,"message":"Identifiants incorrects.","token":null})")
            << c.name;
    }
    // Refused sign-ins leave neither a session nor an audit row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), "0");

    const json::Reply accepted = login_as("admin", "secret1");
    ASSERT_EQ(json::write(accepted).substr(0, 34), R"({"ok":true,"message":null,"token":)");
    const std::string token = accepted["token"];
    // The prefix "session_" has 8 characters and 32 hex digits follow, which makes 40.
    EXPECT_EQ(token.size(), 40u);
    EXPECT_EQ(session_column("user_id", token), std::to_string(admin));
    EXPECT_EQ(session_column("locked_at IS NULL AND last_activity_at IS NOT NULL", token), "1");
    EXPECT_NE(scalar("SELECT token FROM sessions"), token);
    // The closing "11" is two flags, entity_id null and details null: the entry names the kind of
    // entity but not which session.
    EXPECT_EQ(scalar("SELECT user_id || '|' || action || '|' || entity_type || '|' || (entity_id IS NULL) || "
                     "(details IS NULL) FROM audit_logs"),
              std::to_string(admin) + "|login|session|11");

    // A second sign-in opens a second session; both pass the session check.
    const std::string second = login_as("admin", "secret1")["token"];
    EXPECT_NE(second, token);
    // A passing check answers with the id of the session's user, so the first session must still
    // resolve after the second was opened.
    EXPECT_EQ(require_session(pool(), token).value(), admin);
    EXPECT_EQ(require_session(pool(), second).value(), admin);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), "2");
}

// A stored text that can't be read is an error and not a wrong password, although the password
// given is the same text.
TEST_F(SessionsTest, LoginWithAnUnreadableStoredHashIsAnError) {
    add_account("admin", "plaintext");
    const auto reply = login(env, LoginPayload{"admin", "plaintext"});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_text(), "password hash string missing field");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), "0");
}

TEST_F(SessionsTest, SessionCycle) {
    const std::int64_t admin = add_account("admin", reference_hash("secret1"));
    const std::string token = login_as("admin", "secret1")["token"];
    // An old fixed time makes any refresh visible without waiting for the clock to advance. Times
    // in this form sort as text in time order, which is what the string comparisons below depend
    // on.
    exec("UPDATE sessions SET last_activity_at = '2020-01-01 00:00:00'");

    // Other readers of the session leave last_activity_at alone.
    ASSERT_TRUE(require_session(pool(), token).ok());
    ASSERT_TRUE(get_admin_profile(env, token).ok());
    EXPECT_EQ(session_column("last_activity_at", token), "2020-01-01 00:00:00");

    // check_session answers with the user's id and also renews last_activity_at, which the two
    // readers above must not do.
    EXPECT_EQ(check_session(env, token).value(), json::Reply(admin));
    EXPECT_GT(session_column("last_activity_at", token), "2020-01-01 00:00:00");

    // Put back to the old time so that the check on the closed session, further down, would show
    // if it wrote anything.
    exec("UPDATE sessions SET last_activity_at = '2020-01-01 00:00:00'");
    EXPECT_EQ(logout(env, token).value(), json::Reply(nullptr));
    EXPECT_EQ(session_column("locked_at IS NOT NULL", token), "1");
    // A closed session gives null here, while require_session turns the same state into an error.
    EXPECT_EQ(check_session(env, token).value(), json::Reply(nullptr));
    EXPECT_EQ(session_column("last_activity_at", token), "2020-01-01 00:00:00");
    EXPECT_EQ(require_session(pool(), token).error_text(), "Session expirée ou invalide.");

    // Signing out again moves locked_at to the new time.
    exec("UPDATE sessions SET locked_at = '2020-01-01 00:00:00'");
    // Signing out doesn't look at whether the session is already closed: the second call succeeds
    // too and overwrites the time.
    ASSERT_TRUE(logout(env, token).ok());
    EXPECT_GT(session_column("locked_at", token), "2020-01-01 00:00:00");
}

TEST_F(SessionsTest, TokensThatFindNoSession) {
    add_account("admin", reference_hash("secret1"));
    const std::string token = login_as("admin", "secret1")["token"];
    // The digest is read from the table to be offered as a token below. Tokens are digested before
    // the lookup, so a digest copied from the database finds nothing.
    const std::string digest = scalar("SELECT token FROM sessions");

    struct Case {
        const char* name;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"absent", std::nullopt},
        {"empty", ""},
        {"blank", " "},
        {"unknown", "session_00000000000000000000000000000000"},
        {"the stored digest itself", digest},
    };
    // Both commands accept a token without a session and answer null, so signing out twice or with
    // a stale token is no error for the client.
    for (const auto& c : cases) {
        EXPECT_EQ(check_session(env, c.token).value(), json::Reply(nullptr)) << c.name;
        EXPECT_EQ(logout(env, c.token).value(), json::Reply(nullptr)) << c.name;
    }
    // The real session is still open, so none of the sign-outs above touched a row that wasn't
    // theirs.
    EXPECT_EQ(session_column("locked_at IS NULL", token), "1");
}

// The calls go through the table entries, so what is tested is the reading of arguments before a
// command runs. Payloads may come as objects or as arrays in field order; an array needs its full
// length, so two elements fail for CreateAdminPayload even though its display name is optional.
TEST_F(SessionsTest, ArgumentsAreReadByTheirTableEntries) {
    struct Case {
        const char* command;
        const char* args;
        const char* failure;
    };
    const Case cases[] = {
        {"login", R"({"payload":{"username":"admin"}})",
         "invalid args `payload` for command `login`: missing field `password`"},
        {"login", R"({"payload":["admin"]})",
         "invalid args `payload` for command `login`: invalid length 1, expected struct LoginPayload with 2 elements"},
        {"login", R"({})", "invalid args `payload` for command `login`: command login missing required key payload"},
        {"logout", R"({"token":5})",
         "invalid args `token` for command `logout`: invalid type: integer `5`, expected a string"},
        {"create_initial_admin", R"({"payload":["admin","pw"]})",
         "invalid args `payload` for command `create_initial_admin`: invalid length 2, expected struct "
         "CreateAdminPayload with 3 elements"},
        {"change_password", R"({"payload":{"token":"t","current_password":"a"}})",
         "invalid args `payload` for command `change_password`: missing field `new_password`"},
        {"update_admin_profile", R"({"payload":"x"})",
         "invalid args `payload` for command `update_admin_profile`: invalid type: string \"x\", expected struct "
         "UpdateAdminProfilePayload"},
    };
    for (const auto& c : cases) {
        const auto reply = call(env, c.command, json::Value::parse(c.args));
        ASSERT_FALSE(reply.ok()) << c.command << " " << c.args;
        EXPECT_EQ(reply.error_text(), c.failure) << c.command << " " << c.args;
    }
    // A null token and a missing one are both read as absent, and the command answers null instead
    // of an argument error.
    EXPECT_EQ(call(env, "check_session", json::Value::parse(R"({"token":null})")).value(), json::Reply(nullptr));
    EXPECT_EQ(call(env, "get_admin_profile").value(), json::Reply(nullptr));
}

}  // namespace
}  // namespace tovalin::commands::auth
