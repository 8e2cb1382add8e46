/*
 * Turns a session token into a user id and records who did what. The token is digested and looked
 * up among the sessions that are not locked, and require_session puts the two refusal texts around
 * that lookup. The category and location commands call it before they write, then hand the id it
 * gives to the audit writer.
 */
#include "commands/helpers/session.hpp"

#include <openssl/sha.h>

#include "db/query.hpp"

namespace tovalin::commands {

namespace {
// A session with locked_at set does not match, so its token gets the same answer as an unknown
// one.
constexpr std::string_view kOpenSessionSql = "SELECT user_id FROM sessions WHERE token = ?1 AND locked_at IS NULL";
constexpr std::string_view kAuditInsertSql =
    "INSERT INTO audit_logs (user_id, action, entity_type, entity_id, details) VALUES (?1, ?2, ?3, ?4, ?5)";
}  // namespace

std::string session_token_digest(std::string_view token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    // Two digits per byte, high half first: 0xA7 becomes a7, and the 32 bytes give 64 characters.
    // The lookup compares texts exactly, so a change of case or order here would stop matching the
    // stored digests.
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

Result<std::optional<std::int64_t>> open_session_user(db::Pool& pool, std::string_view token) {
    return db::fetch_optional(
        pool, kOpenSessionSql, [](const db::Statement& row) { return row.int64(0); }, session_token_digest(token));
}

Result<std::int64_t> require_session(db::Pool& pool, const std::optional<std::string>& token) {
    if (!token || token->empty()) return fail(std::string(kSessionMissingText));
    auto user = open_session_user(pool, *token);
    // The result has two layers: a failed outer result is a database error and keeps its own text,
    // while an empty optional inside a good one means that no open session was found.
    if (!user) return user.error();
    if (!*user) return fail(std::string(kSessionUnknownText));
    return **user;
}

Result<void> write_audit_log(db::Connection& connection, std::int64_t user_id, std::string_view action,
                             std::string_view entity_type, std::optional<std::int64_t> entity_id,
                             std::optional<std::string> details) {
    auto r = db::execute(connection, kAuditInsertSql, user_id, action, entity_type, entity_id, details);
    if (!r) return r.error();
    return {};
}

Result<void> write_audit_log(db::Pool& pool, std::int64_t user_id, std::string_view action,
                             std::string_view entity_type, std::optional<std::int64_t> entity_id,
                             std::optional<std::string> details) {
    // This overload takes a write connection of its own. A caller already inside a transaction
    // needs the connection overload instead, so that the audit row commits or rolls back with its
    // other writes.
    auto lease = pool.acquire_write();
    if (!lease) return lease.error();
    return write_audit_log(**lease, user_id, action, entity_type, entity_id, details);
}

}  // namespace tovalin::commands
