/*
 * Exercises reading and updating the signed-in user's profile and changing the password, against a
 * real test database. The fixture signs in two accounts and gives the first a known password and
 * an old timestamp; the tests then call the commands with its token and look at both the reply and
 * the rows left behind. Refusals must leave the user row and the audit log as they were, while
 * accepted changes move the timestamp and add an audit row.
 */
#include <gtest/gtest.h>

#include "commands/auth/auth.hpp"
#include "commands/auth/auth_testing.hpp"
#include "commands/auth/credentials.hpp"
#include "commands/helpers/session.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands::auth {
namespace {

using testing::reference_hash;

class AccountTest : public tovalin::testing::DatabaseTest {
protected:
    // admin is signed in first because admin_row finds its account by the lowest id. The second
    // account exists so that its name can collide with a requested one.
    AccountTest() {
        token = sign_in("admin");
        // The fixed old time works as a marker: a later write to the row shows as a different
        // updated_at. The hash is a cheap one of a known password, so that checks of the current
        // password run quickly.
        exec("UPDATE users SET password_hash = '" + reference_hash("ancien") + "', updated_at = '2020-01-01 00:00:00'");
        sign_in("other");
    }

    // group_concat over no rows is NULL, which the tests expect to read as an empty string,
    // meaning that nothing was audited.
    std::string audit_rows() { return scalar("SELECT group_concat(action || '/' || entity_type) FROM audit_logs"); }
    // The row is chosen by id, not by name, because the update tests rename the account. COALESCE
    // is needed since NULL joined with || would make the whole text NULL; it also keeps a null
    // display name apart from an empty one.
    std::string admin_row() {
        return scalar("SELECT username || '|' || COALESCE(display_name, '<null>') || '|' || updated_at FROM users "
                      "WHERE id = (SELECT MIN(id) FROM users)");
    }

    std::string token;
};

TEST_F(AccountTest, ProfileIsNullWithoutAnOpenSessionOfAnActiveUser) {
    EXPECT_EQ(json::write(get_admin_profile(env, token).value()), R"({"username":"admin","display_name":null})");
    exec("UPDATE users SET display_name = 'Gestionnaire'");
    EXPECT_EQ(json::write(get_admin_profile(env, token).value()),
              R"({"username":"admin","display_name":"Gestionnaire"})");

    // Two ways for a session to stop counting: one is signed out, the other stays open while its
    // user is made inactive.
    const std::string closed = sign_in("closed");
    ASSERT_TRUE(logout(env, closed).ok());
    const std::string inactive = sign_in("inactive");
    exec("UPDATE users SET is_active = 0 WHERE username = 'inactive'");
    const std::optional<std::string> none[] = {std::nullopt, "", " ", closed, inactive};
    // An unusable token is no error here: the command succeeds with a null reply.
    for (const auto& t : none) EXPECT_EQ(get_admin_profile(env, t).value(), json::Reply(nullptr)) << t.value_or("<absent>");
}

// The rows pin the order of the checks: something to change, then the session, then a name that
// isn't blank, then a name nobody else has. A row that breaks two rules shows which one is
// reported.
TEST_F(AccountTest, UpdateRefusalsInTheirOrder) {
    struct Case {
        const char* name;
        UpdateAdminProfilePayload payload;
        const char* failure;
    };
    // The payload fields are token, username and display name. The padded name collides with
    // `other`, so trimming comes before the search for duplicates.
    const Case cases[] = {
        {"nothing, bad token", {"bad", std::nullopt, std::nullopt}, "Aucune modification à enregistrer."},
        {"nothing, good token", {token, std::nullopt, std::nullopt}, "Aucune modification à enregistrer."},
        {"bad token before an empty name", {"bad", "", std::nullopt}, "Session invalide."},
        {"empty token", {"", std::nullopt, "x"}, "Session invalide."},
        {"blank name", {token, " \t\u00a0", "x"}, "L’identifiant ne peut pas être vide."},
        {"another user's name", {token, "other", "x"}, "Cet identifiant est déjà utilisé."},
        {"another user's name, padded", {token, "  other\n", std::nullopt}, "Cet identifiant est déjà utilisé."},
    };
    for (const auto& c : cases) {
        const auto reply = update_admin_profile(env, c.payload);
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error_text(), c.failure) << c.name;
    }
    // Some refused rows also carried a display name, so this shows that a refusal writes no part
    // of the payload.
    EXPECT_EQ(admin_row(), "admin|<null>|2020-01-01 00:00:00");
    EXPECT_EQ(audit_rows(), "");
}

TEST_F(AccountTest, UpdateTrimsAndWritesOneAuditRow) {
    struct Case {
        const char* name;
        std::optional<std::string> username;
        std::optional<std::string> display_name;
        const char* stored;  // username|display name
    };
    // The rows build on one another: the first leaves the name Chef, which the second keeps by
    // sending none and the third sends again without colliding with itself. OTHER is accepted
    // although `other` exists, because names are compared with case.
    const Case cases[] = {
        {"both, trimmed", " \tChef\u3000", "  Le chef ", "Chef|Le chef"},
        {"blank display name is null", std::nullopt, "   ", "Chef|<null>"},
        {"own name again", "Chef", std::nullopt, "Chef|<null>"},
        {"another user's name in another case", "OTHER", "", "OTHER|<null>"},
    };
    int audits = 0;
    for (const auto& c : cases) {
        // The marker is set again before each call, so every row proves its own write of
        // updated_at.
        exec("UPDATE users SET updated_at = '2020-01-01 00:00:00'");
        const auto reply = update_admin_profile(env, UpdateAdminProfilePayload{token, c.username, c.display_name});
        ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error_text();
        EXPECT_EQ(*reply, json::Reply(nullptr)) << c.name;
        const std::string row = admin_row();
        // The last bar separates the time from the rest: "Chef|Le chef|<time>" is cut to "Chef|Le
        // chef", and the time is tested on its own.
        EXPECT_EQ(row.substr(0, row.rfind('|')), c.stored) << c.name;
        EXPECT_NE(row.substr(row.rfind('|') + 1), "2020-01-01 00:00:00") << c.name;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), std::to_string(++audits)) << c.name;
    }
    // DISTINCT folds the audit rows into one when they agree. The "11" in the expected text is two
    // flags side by side: entity_id is null and details is null.
    EXPECT_EQ(scalar("SELECT DISTINCT action || '/' || entity_type || '/' || (entity_id IS NULL) || "
                     "(details IS NULL) || '/' || user_id FROM audit_logs"),
              "update_profile/user/11/" + scalar("SELECT MIN(id) FROM users"));
}

// Separates two kinds of refusal: an unusable session is an error, while a wrong current password
// is a successful call whose reply says ok false.
TEST_F(AccountTest, ChangePasswordRefusals) {
    const std::string closed = sign_in("closed");
    ASSERT_TRUE(logout(env, closed).ok());
    struct Case {
        const char* name;
        std::string token;
        std::string current;
        const char* failure;  // an error text; null for the refusal reply
    };
    // The wrong password differs from the right one by its capital letter alone. The other rows
    // give the right password, so it is the token that fails them.
    const Case cases[] = {
        {"unknown token", "session_00000000000000000000000000000000", "ancien", "Session invalide."},
        {"empty token", "", "ancien", "Session invalide."},
        {"closed session", closed, "ancien", "Session invalide."},
        {"wrong current password", token, "Ancien", nullptr},
    };
    for (const auto& c : cases) {
        const auto reply = change_password(env, ChangePasswordPayload{c.token, c.current, "nouveau"});
        if (c.failure) {
            ASSERT_FALSE(reply.ok()) << c.name;
            EXPECT_EQ(reply.error_text(), c.failure) << c.name;
        } else {
            ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error_text();
            EXPECT_EQ(json::write(*reply), R"({"ok":false,"message":"Mot de passe actuel incorrect.","token":null})");
        }
    }
    // The old password still verifies, so no refused call stored the new one.
    EXPECT_EQ(verify_password(scalar("SELECT password_hash FROM users WHERE username = 'admin'"), "ancien").value(),
              true);
    EXPECT_EQ(admin_row(), "admin|<null>|2020-01-01 00:00:00");
    EXPECT_EQ(audit_rows(), "");

    // A stored hash that would cost hours to check is a wrong current password, answered at once.
    const std::string costly = "$argon2id$v=19$m=19456,t=4294967295,p=1$c2FsdHNhbHRzYWx0$" + std::string(43, 'A');
    // 43 base64 characters make a 32-byte hash, so the text has the usual shape and it is the pass
    // count, 2^32-1, that is excessive.
    exec("UPDATE users SET password_hash = '" + costly + "' WHERE username = 'admin'");
    EXPECT_EQ(json::write(*change_password(env, ChangePasswordPayload{token, "ancien", "x"})),
              R"({"ok":false,"message":"Mot de passe actuel incorrect.","token":null})");

    // A stored text without any "$" can't be read as a hash at all. That is an error and not a
    // wrong password, even when the password given equals the text.
    exec("UPDATE users SET password_hash = 'plaintext' WHERE username = 'admin'");
    EXPECT_EQ(change_password(env, ChangePasswordPayload{token, "plaintext", "x"}).error_text(),
              "password hash string missing field");

    // A session whose user row is gone (only reachable with foreign keys off).
    auto lease = pool().acquire();
    ASSERT_TRUE(lease.ok());
    ASSERT_TRUE((*lease)->execute("PRAGMA foreign_keys = OFF").ok());
    ASSERT_TRUE((*lease)->execute("DELETE FROM users WHERE username = 'admin'").ok());
    ASSERT_TRUE((*lease)->execute("PRAGMA foreign_keys = ON").ok());
    EXPECT_EQ(change_password(env, ChangePasswordPayload{token, "ancien", "x"}).error_text(), "Utilisateur introuvable.");
}

TEST_F(AccountTest, ChangePasswordKeepsTheSession) {
    const std::string before = scalar("SELECT password_hash FROM users WHERE username = 'admin'");
    // An empty new password is accepted; no minimum length applies.
    const auto reply = change_password(env, ChangePasswordPayload{token, "ancien", ""});
    ASSERT_TRUE(reply.ok()) << reply.error_text();
    // The reply has the form of an accepted sign-in and carries the same token, so the client goes
    // on with the session it has.
    EXPECT_EQ(*reply, login_accepted(token));

    const std::string after = scalar("SELECT password_hash FROM users WHERE username = 'admin'");
    EXPECT_NE(after, before);
    // The prefix is 31 characters long. The fixture's hash was made with m=8,t=1, so finding the
    // full cost here proves that a new hash was written.
    EXPECT_EQ(after.substr(0, 31), "$argon2id$v=19$m=19456,t=2,p=1$");
    EXPECT_EQ(verify_password(after, "").value(), true);
    EXPECT_NE(admin_row(), "admin|<null>|2020-01-01 00:00:00");
    EXPECT_EQ(audit_rows(), "change_password/user");
    EXPECT_TRUE(require_session(pool(), token).ok());
}

}  // namespace
}  // namespace tovalin::commands::auth
