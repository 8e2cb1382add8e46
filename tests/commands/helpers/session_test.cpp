/*
 * Tests the session check and the audit writer that the commands rely on. Tokens come from the
 * fixture's sign-in, and session rows are then altered with SQL to reach the states of interest.
 * The tests establish which message each kind of token receives, that a check leaves the session
 * row as it was, that the table holds a digest in place of the token, and how an audit row is
 * filled.
 */
#include <gtest/gtest.h>

#include "commands/helpers/session.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

class SessionTest : public testing::DatabaseTest {};

TEST_F(SessionTest, RequireSessionTexts) {
    const std::string token = sign_in();
    const std::string locked = sign_in("other");
    // The row has to be found by the token's digest, since that is what the token column holds.
    exec("UPDATE sessions SET locked_at = datetime('now') WHERE token = '" + session_token_digest(locked) + "'");

    struct Case {
        const char* name;
        std::optional<std::string> token;
        const char* failure;
    };
    // The same token in another case must not be accepted, so the comparison is exact. The cast to
    // unsigned char is required because toupper is undefined for negative values.
    std::string upper = token;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An absent and an empty token share one message. Any other text is looked up, even a single
    // blank, and gets the second message when no open session matches.
    const Case cases[] = {
        {"absent", std::nullopt, "Session invalide. Veuillez vous reconnecter."},
        {"empty", "", "Session invalide. Veuillez vous reconnecter."},
        {"one blank", " ", "Session expirée ou invalide."},
        {"upper case", upper, "Session expirée ou invalide."},
        {"locked by sign-out", locked, "Session expirée ou invalide."},
        {"open", token, nullptr},
    };
    for (const auto& c : cases) {
        auto user = require_session(pool(), c.token);
        if (c.failure) {
            ASSERT_FALSE(user.ok()) << c.name;
            EXPECT_EQ(user.error_text(), c.failure) << c.name;
        } else {
            ASSERT_TRUE(user.ok()) << c.name;
            // Two users are signed in here, so this also shows that the id belongs to the owner of
            // the token.
            EXPECT_EQ(std::to_string(*user), scalar("SELECT id FROM users WHERE username = 'admin'"));
        }
    }
}

TEST_F(SessionTest, CheckTouchesNothingAndAcceptsOldSessionsOfInactiveUsers) {
    const std::string token = sign_in();
    // Age is no ground for refusal, nor is an inactive user. The old last_activity_at also serves
    // as a marker that the check must leave unchanged.
    exec("UPDATE sessions SET last_activity_at = '2020-01-01 00:00:00', created_at = '2020-01-01 00:00:00'");
    exec("UPDATE users SET is_active = 0");
    ASSERT_TRUE(require_session(pool(), token).ok());
    EXPECT_EQ(scalar("SELECT last_activity_at FROM sessions"), "2020-01-01 00:00:00");
}

TEST_F(SessionTest, StoredTokenIsItsDigestNeverTheToken) {
    const std::string token = sign_in();
    EXPECT_NE(scalar("SELECT token FROM sessions"), token);
    EXPECT_EQ(scalar("SELECT token FROM sessions"), session_token_digest(token));
    // The well-known SHA-256 result for "abc", in lower-case hex. It pins the algorithm and the
    // spelling, as a change in either would stop stored sessions from matching their tokens.
    EXPECT_EQ(session_token_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(SessionTest, AuditRowCarriesItsColumns) {
    sign_in();
    const auto user = std::stoll(scalar("SELECT id FROM users"));
    ASSERT_TRUE(write_audit_log(pool(), user, "product_update", "product", 7).ok());
    ASSERT_TRUE(write_audit_log(pool(), user, "movement_entree", "stock_movement", 3, "product_id=1 qty=5").ok());
    // The first call passes no details, which must be stored as NULL and not as an empty text; IS
    // NULL yields the final 1.
    EXPECT_EQ(scalar("SELECT user_id || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                     "(details IS NULL) FROM audit_logs ORDER BY id LIMIT 1"),
              std::to_string(user) + "|product_update|product|7|1");
    EXPECT_EQ(scalar("SELECT details FROM audit_logs ORDER BY id DESC LIMIT 1"), "product_id=1 qty=5");
    // GLOB must match the whole value, so this demands exactly 19 characters with a blank, not a
    // T, between date and time.
    EXPECT_EQ(scalar("SELECT created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]' "
                     "FROM audit_logs LIMIT 1"),
              "1");
}

}  // namespace
}  // namespace tovalin::commands
