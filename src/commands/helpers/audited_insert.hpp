#pragma once
// Creation commands store their new row and its audit row together.

#include <cstdint>
#include <string_view>

#include "commands/helpers/session.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

// Who made a new row, as its audit row records it (no details).
struct AuditEntry {
    std::int64_t user_id;
    std::string_view action;
    std::string_view entity_type;
};

// Runs `insert_sql` (an INSERT ... RETURNING id, parameters bound ?1, ?2 ... in order) and writes
// its audit row, with the new id as entity id, in one transaction: a failed audit row leaves no
// stored row behind a failure reply. Gives the new id, or the first failure's text.
template <typename... Params>
Result<std::int64_t> insert_with_audit(db::Pool& pool, const AuditEntry& audit, std::string_view insert_sql,
                                       const Params&... params) {
    auto lease = pool.acquire();
    if (!lease) return lease.error();
    // IMMEDIATE takes the write lock at once, so the busy time-out covers the whole unit.
    auto transaction = db::Transaction::begin(**lease, "BEGIN IMMEDIATE");
    if (!transaction) return transaction.error();
    auto id = db::fetch_one(
        **lease, insert_sql, [](const db::Statement& row) { return row.int64(0); }, params...);
    if (!id) return id.error();
    if (auto logged = write_audit_log(**lease, audit.user_id, audit.action, audit.entity_type, *id); !logged)
        return logged.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return *id;
}

}  // namespace tovalin::commands
