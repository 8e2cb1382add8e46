// login, logout and check_session: the life of a session row. The row keeps the token's digest;
// the clear token exists only in the client.

#include "commands/auth/auth.hpp"
#include "commands/auth/credentials.hpp"
#include "commands/helpers/session.hpp"
#include "db/query.hpp"

namespace tovalin::commands::auth {
namespace {

constexpr std::string_view kActiveUserSql = "SELECT id, password_hash FROM users WHERE username = ?1 AND is_active = 1";
constexpr std::string_view kSessionInsertSql =
    "INSERT INTO sessions (user_id, token, last_activity_at) VALUES (?1, ?2, datetime('now'))";
constexpr std::string_view kLoginAuditSql =
    "INSERT INTO audit_logs (user_id, action, entity_type) VALUES (?1, 'login', 'session')";
constexpr std::string_view kLockSessionSql = "UPDATE sessions SET locked_at = datetime('now') WHERE token = ?1";
constexpr std::string_view kTouchSessionSql = "UPDATE sessions SET last_activity_at = datetime('now') WHERE token = ?1";

// The same words for an unknown name, an inactive account and a wrong password.
constexpr std::string_view kBadCredentialsText = "Identifiants incorrects.";

struct Account {
    std::int64_t id;
    std::string password_hash;
};

}  // namespace

json::Reply login_accepted(std::string_view token) {
    return json::Reply{{"ok", true}, {"message", nullptr}, {"token", token}};
}

json::Reply login_refused(std::string_view message) {
    return json::Reply{{"ok", false}, {"message", message}, {"token", nullptr}};
}

Result<std::string> open_session(db::Pool& pool, std::int64_t user_id) {
    auto token = new_session_token();
    if (!token) return token.error();
    if (auto r = db::execute(pool, kSessionInsertSql, user_id, session_token_digest(*token)); !r) return r.error();
    return std::move(*token);
}

// Checks the name and password of an active account and opens a session for it. A refusal is a
// LoginResponse and writes nothing; a stored hash that is no PHC string is an error.
CommandResult login(const Env& env, const LoginPayload& payload) {
    auto account = db::fetch_optional(
        env.db(), kActiveUserSql,
        [](const db::Statement& row) { return Account{row.int64(0), row.text(1)}; }, payload.username);
    if (!account) return account.error();
    if (!*account) return login_refused(kBadCredentialsText);

    auto matches = verify_password((*account)->password_hash, payload.password);
    if (!matches) return matches.error();
    if (!*matches) return login_refused(kBadCredentialsText);

    auto token = open_session(env.db(), (*account)->id);
    if (!token) return token.error();
    if (auto r = db::execute(env.db(), kLoginAuditSql, (*account)->id); !r) return r.error();
    return login_accepted(*token);
}

// Closes the session of the token (again, if already closed). Always null: the client forgets
// the token whatever happens here.
CommandResult logout(const Env& env, const std::optional<std::string>& token) {
    if (token) (void)db::execute(env.db(), kLockSessionSql, session_token_digest(*token));
    return json::Reply(nullptr);
}

// The user id of the token's open session, or null; notes the activity. The only writer of
// last_activity_at after sign-in; a failure to note it does not change the answer.
CommandResult check_session(const Env& env, const std::optional<std::string>& token) {
    if (!token || token->empty()) return json::Reply(nullptr);
    auto user = open_session_user(env.db(), *token);
    if (!user) return user.error();
    if (!*user) return json::Reply(nullptr);
    (void)db::execute(env.db(), kTouchSessionSql, session_token_digest(*token));
    return json::Reply(**user);
}

}  // namespace tovalin::commands::auth
