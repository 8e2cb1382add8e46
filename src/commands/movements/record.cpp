// movement_entree and movement_sortie: record one entry or one exit in the ledger.
//
// Each command writes its movement and its audit row in one write transaction, so that an error
// reply always means that nothing was stored (a retry never records a movement twice). For an
// exit the same transaction also holds the stock check: BEGIN IMMEDIATE takes the database's
// write lock before the stock is read, so no other exit can be recorded between the check and
// the insert, and concurrent exits never take a stock below zero. Both take the pool's write turn
// first, so concurrent writers queue in order rather than in the database's busy wait.

#include <optional>
#include <string>

#include "commands/helpers/session.hpp"
#include "commands/helpers/stock.hpp"
#include "commands/movements/commands.hpp"
#include "db/query.hpp"
#include "db/stored_values.hpp"
#include "support/number_text.hpp"
#include "support/text.hpp"

namespace tovalin::commands {

namespace {

constexpr std::string_view kInsertEntreeSql =
    "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, supplier_id, reference, "
    "location_id, user_id, comment)\n"
    "         VALUES (?1, 'entree', ?2, ?3, ?4, ?5, ?6, ?7, ?8) RETURNING id";
constexpr std::string_view kInsertSortieSql =
    "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, beneficiary_id, motif, "
    "location_id, user_id, comment)\n"
    "         VALUES (?1, 'sortie', ?2, ?3, ?4, ?5, ?6, ?7, ?8) RETURNING id";

constexpr std::string_view kQuantityNotPositiveText = "La quantité doit être strictement positive.";
constexpr std::string_view kQuantityTooLargeText = "La quantité est trop grande.";
constexpr std::string_view kMotifMissingText = "Le motif est obligatoire pour une sortie.";

constexpr std::string_view kEntityType = "stock_movement";

// "Stock insuffisant. Disponible : 2.5, demandé : 3."
std::string shortage_text(double available, double requested) {
    return "Stock insuffisant. Disponible : " + number_text::display(available) +
           ", demandé : " + number_text::display(requested) + ".";
}

std::int64_t read_id(const db::Statement& row) { return row.int64(0); }

// The quantity's own refusal, if any: not above 0, or above the largest quantity a movement holds,
// beyond which the sums of the ledger (a stock, the screens' totals) could become infinite.
std::optional<std::string_view> quantity_refusal(double quantity) {
    if (!(quantity > 0)) return kQuantityNotPositiveText;
    if (!(quantity <= db::kLargestQuantity)) return kQuantityTooLargeText;
    return std::nullopt;
}

}  // namespace

// Answers the new movement's id; on failure the session text, a quantity text or the database's
// text, and nothing is stored.
CommandResult movement_entree(const Env& env, const MovementEntree& payload) {
    auto user_id = require_session(env.db(), payload.token);
    if (!user_id) return user_id.error();
    if (auto refusal = quantity_refusal(payload.quantity)) return fail(std::string(*refusal));

    auto lease = env.db().acquire_write();
    if (!lease) return lease.error();
    db::Connection& connection = **lease;
    auto transaction = db::Transaction::begin(connection, "BEGIN IMMEDIATE");
    if (!transaction) return transaction.error();

    auto id = db::fetch_one(connection, kInsertEntreeSql, read_id, payload.product_id, payload.quantity,
                            payload.movement_date, payload.supplier_id, payload.reference, payload.location_id,
                            *user_id, payload.comment);
    if (!id) return id.error();
    const std::string details =
        "product_id=" + std::to_string(payload.product_id) + " qty=" + number_text::display(payload.quantity);
    if (auto r = write_audit_log(connection, *user_id, "movement_entree", kEntityType, *id, details); !r)
        return r.error();
    if (auto r = transaction->commit(); !r) return r.error();
    return json::Reply(*id);
}

// Answers the new movement's id; on failure the session, a quantity, the reason or the shortage text
// or the database's text, and nothing is stored. The quantity is checked before the reason.
CommandResult movement_sortie(const Env& env, const MovementSortie& payload) {
    auto user_id = require_session(env.db(), payload.token);
    if (!user_id) return user_id.error();
    if (auto refusal = quantity_refusal(payload.quantity)) return fail(std::string(*refusal));
    const std::string motif(text::trim(payload.motif));
    if (motif.empty()) return fail(std::string(kMotifMissingText));

    auto lease = env.db().acquire_write();
    if (!lease) return lease.error();
    db::Connection& connection = **lease;
    auto transaction = db::Transaction::begin(connection, "BEGIN IMMEDIATE");
    if (!transaction) return transaction.error();

    auto available = product_stock(connection, payload.product_id);
    if (!available) return available.error();
    if (payload.quantity > *available) return fail(shortage_text(*available, payload.quantity));
    auto id = db::fetch_one(connection, kInsertSortieSql, read_id, payload.product_id, payload.quantity,
                            payload.movement_date, payload.beneficiary_id, motif, payload.location_id, *user_id,
                            payload.comment);
    if (!id) return id.error();
    const std::string details = "product_id=" + std::to_string(payload.product_id) +
                                " qty=" + number_text::display(payload.quantity) +
                                " beneficiary_id=" + std::to_string(payload.beneficiary_id);
    if (auto r = write_audit_log(connection, *user_id, "movement_sortie", kEntityType, *id, details); !r)
        return r.error();
    if (auto r = transaction->commit(); !r) return r.error();
    return json::Reply(*id);
}

}  // namespace tovalin::commands
