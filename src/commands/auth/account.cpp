// get_admin_profile, update_admin_profile and change_password: the signed-in administrator's own
// account. Each finds its user through the open session; none touches last_activity_at.

#include "commands/auth/auth.hpp"
#include "commands/auth/credentials.hpp"
#include "commands/helpers/session.hpp"
#include "db/query.hpp"
#include "support/text.hpp"

namespace tovalin::commands::auth {
namespace {

constexpr std::string_view kProfileSql = "SELECT username, display_name FROM users WHERE id = ?1 AND is_active = 1";
constexpr std::string_view kNameTakenSql = "SELECT COUNT(*) FROM users WHERE username = ?1 AND id != ?2";
constexpr std::string_view kSetUsernameSql = "UPDATE users SET username = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kSetDisplayNameSql =
    "UPDATE users SET display_name = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kProfileAuditSql =
    "INSERT INTO audit_logs (user_id, action, entity_type) VALUES (?1, 'update_profile', 'user')";
constexpr std::string_view kPasswordHashSql = "SELECT password_hash FROM users WHERE id = ?1";
constexpr std::string_view kSetPasswordSql =
    "UPDATE users SET password_hash = ?1, updated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kPasswordAuditSql =
    "INSERT INTO audit_logs (user_id, action, entity_type) VALUES (?1, 'change_password', 'user')";

constexpr std::string_view kNothingToSaveText = "Aucune modification à enregistrer.";
constexpr std::string_view kNoSessionText = "Session invalide.";
constexpr std::string_view kEmptyUsernameText = "L’identifiant ne peut pas être vide.";
constexpr std::string_view kUsernameTakenText = "Cet identifiant est déjà utilisé.";
constexpr std::string_view kNoUserText = "Utilisateur introuvable.";
constexpr std::string_view kWrongPasswordText = "Mot de passe actuel incorrect.";

// The user of the token's open session, or "Session invalide." when there is none.
Result<std::int64_t> session_user(db::Pool& pool, std::string_view token) {
    auto user = open_session_user(pool, token);
    if (!user) return user.error();
    if (!*user) return fail(std::string(kNoSessionText));
    return **user;
}

}  // namespace

// The account's user name and display name; null without a token, an open session or an active
// user behind it.
CommandResult get_admin_profile(const Env& env, const std::optional<std::string>& token) {
    if (!token || token->empty()) return json::Reply(nullptr);
    auto user = open_session_user(env.db(), *token);
    if (!user) return user.error();
    if (!*user) return json::Reply(nullptr);

    auto profile = db::fetch_optional(env.db(), kProfileSql, [](const db::Statement& row) {
        return json::Reply{{"username", row.text(0)}, {"display_name", json::nullable(row.optional_text(1))}};
    }, **user);
    if (!profile) return profile.error();
    if (!*profile) return json::Reply(nullptr);
    return std::move(**profile);
}

// Renames the account and/or changes its display name, both trimmed; an empty display name is
// stored as NULL. Each field is its own statement: a later failure keeps the earlier change.
CommandResult update_admin_profile(const Env& env, const UpdateAdminProfilePayload& payload) {
    if (!payload.username && !payload.display_name) return fail(std::string(kNothingToSaveText));
    auto user = session_user(env.db(), payload.token);
    if (!user) return user.error();

    if (payload.username) {
        const std::string username(text::trim(*payload.username));
        if (username.empty()) return fail(std::string(kEmptyUsernameText));
        auto taken = db::fetch_one(
            env.db(), kNameTakenSql, [](const db::Statement& row) { return row.int64(0); }, username, *user);
        if (!taken) return taken.error();
        if (*taken > 0) return fail(std::string(kUsernameTakenText));
        // A name taken between the count and here fails on the column's UNIQUE constraint.
        if (auto r = db::execute(env.db(), kSetUsernameSql, username, *user); !r) return r.error();
    }
    if (payload.display_name) {
        const std::string_view display_name = text::trim(*payload.display_name);
        const auto stored = display_name.empty() ? std::nullopt : std::optional<std::string_view>(display_name);
        if (auto r = db::execute(env.db(), kSetDisplayNameSql, stored, *user); !r) return r.error();
    }

    if (auto r = db::execute(env.db(), kProfileAuditSql, *user); !r) return r.error();
    return json::Reply(nullptr);
}

// Replaces the password after checking the current one. A wrong current password is a refusal
// (LoginResponse) and writes nothing; the caller's sessions all stay open.
CommandResult change_password(const Env& env, const ChangePasswordPayload& payload) {
    auto user = session_user(env.db(), payload.token);
    if (!user) return user.error();
    auto stored = db::fetch_optional(
        env.db(), kPasswordHashSql, [](const db::Statement& row) { return row.text(0); }, *user);
    if (!stored) return stored.error();
    if (!*stored) return fail(std::string(kNoUserText));

    auto matches = verify_password(**stored, payload.current_password);
    if (!matches) return matches.error();
    if (!*matches) return login_refused(kWrongPasswordText);

    auto new_hash = hash_password(payload.new_password);
    if (!new_hash) return new_hash.error();
    if (auto r = db::execute(env.db(), kSetPasswordSql, *new_hash, *user); !r) return r.error();
    if (auto r = db::execute(env.db(), kPasswordAuditSql, *user); !r) return r.error();
    return login_accepted(payload.token);
}

}  // namespace tovalin::commands::auth
