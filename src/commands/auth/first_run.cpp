// is_first_run and create_initial_admin: the one moment an account can be made.

#include "commands/auth/auth.hpp"
#include "commands/auth/credentials.hpp"
#include "db/query.hpp"

namespace tovalin::commands::auth {
namespace {

constexpr std::string_view kCountUsersSql = "SELECT COUNT(*) FROM users";
constexpr std::string_view kInsertAdminSql =
    "INSERT INTO users (username, password_hash, display_name, is_active) VALUES (?1, ?2, ?3, 1) RETURNING id";

constexpr std::string_view kAdminExistsText = "Un administrateur existe déjà.";

Result<std::int64_t> count_users(db::Connection& connection) {
    return db::fetch_one(connection, kCountUsersSql, [](const db::Statement& row) { return row.int64(0); });
}

// Inserts the account only while `users` is empty; none when another is already there. The count
// and the insert share one write transaction, so of two overlapping calls exactly one inserts.
Result<std::optional<std::int64_t>> insert_first_account(db::Pool& pool, const CreateAdminPayload& payload,
                                                         const std::string& password_hash) {
    auto lease = pool.acquire_write();
    if (!lease) return lease.error();
    auto transaction = db::Transaction::begin(**lease, "BEGIN IMMEDIATE");
    if (!transaction) return transaction.error();
    auto users = count_users(**lease);
    if (!users) return users.error();
    if (*users > 0) return std::optional<std::int64_t>();
    auto id = db::fetch_one(
        **lease, kInsertAdminSql, [](const db::Statement& row) { return row.int64(0); }, payload.username,
        password_hash, payload.display_name);
    if (!id) return id.error();
    if (auto r = transaction->commit(); !r) return r.error();
    return std::optional<std::int64_t>(*id);
}

}  // namespace

// True while no account exists, inactive ones included.
CommandResult is_first_run(const Env& env) {
    auto lease = env.db().acquire();
    if (!lease) return lease.error();
    auto users = count_users(**lease);
    if (!users) return users.error();
    return json::Reply(*users == 0);
}

// Creates the administrator and signs them in. Names and display name are stored as received.
// The slow hash is made before the write transaction so that it never holds the database's write
// lock; the first count only spares that hash once the account exists.
CommandResult create_initial_admin(const Env& env, const CreateAdminPayload& payload) {
    {
        auto lease = env.db().acquire();
        if (!lease) return lease.error();
        auto users = count_users(**lease);
        if (!users) return users.error();
        if (*users > 0) return login_refused(kAdminExistsText);
    }

    auto password_hash = hash_password(payload.password);
    if (!password_hash) return password_hash.error();

    auto user = insert_first_account(env.db(), payload, *password_hash);
    if (!user) return user.error();
    if (!*user) return login_refused(kAdminExistsText);

    // The account stands on its own: a failure here leaves it for `login`.
    auto token = open_session(env.db(), **user);
    if (!token) return token.error();
    return login_accepted(*token);
}

}  // namespace tovalin::commands::auth
