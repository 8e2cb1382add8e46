// movement_invalidate: cancel one movement, once. The movement stays in the ledger with its
// cancel stamp and no longer counts in any stock.

#include <string>

#include "commands/helpers/session.hpp"
#include "commands/movements/commands.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

namespace {

constexpr std::string_view kCancelSql =
    "UPDATE stock_movements SET cancelled_at = ?1 WHERE id = ?2 AND cancelled_at IS NULL";

constexpr std::string_view kNotFoundText = "Mouvement introuvable ou déjà annulé.";

// Local wall-clock time, unlike the UTC created_at that the database writes.
constexpr const char* kCancelStampPattern = "%Y-%m-%dT%H:%M:%S";

}  // namespace

// Answers null; on failure the session text, the not-found text (no such movement, or already
// cancelled) or the database's text, and nothing is changed.
CommandResult movement_invalidate(const Env& env, const MovementInvalidate& payload) {
    auto user_id = require_session(env.db(), payload.token);
    if (!user_id) return user_id.error();
    const std::string stamp = local_time_text(env.app.now(), kCancelStampPattern);

    auto lease = env.db().acquire_write();
    if (!lease) return lease.error();
    db::Connection& connection = **lease;
    // The cancellation and its audit row are committed together. The update only touches a
    // movement not yet cancelled, so of two concurrent cancellations exactly one changes a row.
    auto transaction = db::Transaction::begin(connection, "BEGIN IMMEDIATE");
    if (!transaction) return transaction.error();

    auto changed = db::execute(connection, kCancelSql, stamp, payload.movement_id);
    if (!changed) return changed.error();
    if (*changed != 1) return fail(std::string(kNotFoundText));
    if (auto r = write_audit_log(connection, *user_id, "movement_invalidate", "stock_movement", payload.movement_id,
                                 "cancelled_at=" + stamp);
        !r)
        return r.error();
    if (auto r = transaction->commit(); !r) return r.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
