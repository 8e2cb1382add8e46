/*
 * Follows the creation of the first administrator on a database without users. One call makes the
 * account and opens its session, after which the first-run question is answered with false and
 * further creations are refused with an ordinary reply. The tests read the tables directly to see
 * what was stored, and the last one sends several creations at once to show that a single account
 * comes out of it.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "commands/auth/auth.hpp"
#include "commands/helpers/session.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands::auth {
namespace {

class FirstRunTest : public tovalin::testing::DatabaseTest {};

TEST_F(FirstRunTest, CreatesTheAdministratorAndSignsIn) {
    EXPECT_EQ(is_first_run(env).value(), json::Reply(true));

    const auto created = create_initial_admin(env, CreateAdminPayload{"admin", "secret1", std::nullopt});
    ASSERT_TRUE(created.ok()) << created.error_text();
    // The token is random, so the comparison stops at the 34 characters that come before it.
    ASSERT_EQ(json::write(*created).substr(0, 34), R"({"ok":true,"message":null,"token":)");
    const std::string token = (*created)["token"];

    EXPECT_EQ(is_first_run(env).value(), json::Reply(false));
    // The fields are name, active flag, hash length and whether the display name is null. 97 is
    // the length of a complete hash text at the written parameters.
    EXPECT_EQ(scalar("SELECT username || '|' || is_active || '|' || length(password_hash) || '|' || "
                     "(display_name IS NULL) FROM users"),
              "admin|1|97|1");
    EXPECT_EQ(scalar("SELECT substr(password_hash, 1, 31) FROM users"), "$argon2id$v=19$m=19456,t=2,p=1$");
    // The inner SELECT has no condition because a single user exists at this point.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE locked_at IS NULL AND user_id = (SELECT id FROM users)"),
              "1");
    // The table holds a digest of the token, so the stored value can't itself be presented as a
    // token; the plain token appears in the reply.
    EXPECT_EQ(scalar("SELECT token FROM sessions"), session_token_digest(token));
    EXPECT_NE(scalar("SELECT token FROM sessions"), token);
    // This has to come before the sign-in below, which writes an audit row of its own.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), "0");
    EXPECT_TRUE(require_session(pool(), token).ok());
    EXPECT_EQ(login(env, LoginPayload{"admin", "secret1"}).value()["ok"], true);

    // Once an account exists, any payload is refused and nothing changes.
    const std::string before = scalar("SELECT username || password_hash || updated_at FROM users");
    EXPECT_EQ(json::write(create_initial_admin(env, CreateAdminPayload{"other", "x", "Autre"}).value()),
              R"({"ok":false,"message":"Un administrateur existe déjà.","token":null})");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), "1");
    EXPECT_EQ(scalar("SELECT username || password_hash || updated_at FROM users"), before);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), "2");  // the admin's and the sign-in's
}

// Unlike a profile update, creation neither trims the names nor turns an empty display name into
// null.
TEST_F(FirstRunTest, FieldsAreStoredAsReceived) {
    struct Case {
        const char* name;
        CreateAdminPayload payload;
        const char* stored;  // username and display name (or <null>)
    };
    const Case cases[] = {
        {"no display name", {"admin", "", std::nullopt}, "admin|<null>"},
        {"empty display name", {"admin", "", ""}, "admin|"},
        {"blanks kept", {" admin ", "", " Admin "}, " admin | Admin "},
    };
    for (const auto& c : cases) {
        // Sessions go first because they refer to users. Both tables must be empty, or the next
        // creation would be refused as a second administrator.
        exec("DELETE FROM sessions");
        exec("DELETE FROM users");
        const auto created = create_initial_admin(env, c.payload);
        ASSERT_TRUE(created.ok()) << c.name << ": " << created.error_text();
        EXPECT_EQ((*created)["ok"], true) << c.name;
        EXPECT_EQ(scalar("SELECT username || '|' || COALESCE(display_name, '<null>') FROM users"), c.stored) << c.name;
    }
    // The empty password of the last case signs in.
    EXPECT_EQ(login(env, LoginPayload{" admin ", ""}).value()["ok"], true);
}

// Counting active users alone would let a new administrator be created as soon as the existing
// account was switched off.
TEST_F(FirstRunTest, AnInactiveAccountStillCounts) {
    exec("INSERT INTO users (username, password_hash, is_active) VALUES ('gone', 'x', 0)");
    EXPECT_EQ(is_first_run(env).value(), json::Reply(false));
    EXPECT_EQ(create_initial_admin(env, CreateAdminPayload{"admin", "pw", std::nullopt}).value()["ok"], false);
}

TEST_F(FirstRunTest, ConcurrentCreationsMakeOneAccount) {
    constexpr int kCalls = 4;
    // Each slot starts as a failure, so a call that left no reply would be caught below. The size
    // is fixed up front: the threads write to separate elements and need no lock.
    std::vector<CommandResult> replies(kCalls, fail("not run"));
    std::latch start(kCalls);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCalls; ++i) {
        threads.emplace_back([&, i] {
            // The latch holds the threads until all four have arrived, so the calls overlap
            // instead of running in the order of their start.
            start.arrive_and_wait();
            // The names differ on purpose. With equal names a unique username could stop the later
            // calls and hide a missing check for existing accounts.
            replies[i] = create_initial_admin(env, CreateAdminPayload{"admin" + std::to_string(i), "pw", std::nullopt});
        });
    }
    for (auto& t : threads) t.join();

    int accepted = 0;
    for (const auto& reply : replies) {
        // The losing calls must also end in a normal reply; a database error caused by the
        // contention would fail here.
        ASSERT_TRUE(reply.ok()) << reply.error_text();
        if ((*reply)["ok"] == true) ++accepted;
        else EXPECT_EQ((*reply)["message"], "Un administrateur existe déjà.");
    }
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), "1");
    // The refused calls must not leave a session behind either.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), "1");
}

}  // namespace
}  // namespace tovalin::commands::auth
