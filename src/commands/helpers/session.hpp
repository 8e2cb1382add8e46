#pragma once
// The session check and the audit writer shared by the data-changing commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "support/result.hpp"

namespace tovalin::commands {

inline constexpr std::string_view kSessionMissingText = "Session invalide. Veuillez vous reconnecter.";
inline constexpr std::string_view kSessionUnknownText = "Session expirée ou invalide.";

// Session tokens are secrets and the database file travels in backups, so the sessions table keeps
// only the SHA-256 of each token (lower-case hex); every lookup digests the token it is given.
std::string session_token_digest(std::string_view token);

// The user id of the open session with this token, if any; the token is digested before the lookup.
// Reads only.
Result<std::optional<std::int64_t>> open_session_user(db::Pool& pool, std::string_view token);

// The signed-in user's id for a token: "Session invalide..." for an absent or empty token (the
// database is not read), "Session expirée..." when no open session has it. Writes nothing.
Result<std::int64_t> require_session(db::Pool& pool, const std::optional<std::string>& token);

// Adds one audit row; details and entity id may be absent (NULL).
Result<void> write_audit_log(db::Connection& connection, std::int64_t user_id, std::string_view action,
                             std::string_view entity_type, std::optional<std::int64_t> entity_id,
                             std::optional<std::string> details = std::nullopt);
Result<void> write_audit_log(db::Pool& pool, std::int64_t user_id, std::string_view action,
                             std::string_view entity_type, std::optional<std::int64_t> entity_id,
                             std::optional<std::string> details = std::nullopt);

}  // namespace tovalin::commands
