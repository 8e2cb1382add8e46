#pragma once
// How the create and update commands write their rows.

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/helpers/session.hpp"
#include "db/query.hpp"

namespace tovalin::commands {

// Runs an "INSERT ... RETURNING id" and the audit row of the new id in one transaction, so that a
// failed audit leaves no row behind that the caller was told had failed; the new id.
template <typename... Params>
Result<std::int64_t> insert_with_audit(db::Pool& pool, std::int64_t user_id, std::string_view action,
                                       std::string_view entity_type, std::string_view insert_sql,
                                       const Params&... params) {
    auto lease = pool.acquire_write();
    if (!lease) return lease.error();
    auto transaction = db::Transaction::begin(**lease, "BEGIN IMMEDIATE");
    if (!transaction) return transaction.error();
    auto id = db::fetch_one(**lease, insert_sql, [](const db::Statement& row) { return row.int64(0); }, params...);
    if (!id) return id.error();
    if (auto audit = write_audit_log(**lease, user_id, action, entity_type, *id); !audit) return audit.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return *id;
}

// The field-by-field writing of the update commands: each present field is written by its own
// statement, committed by itself, in the order given; the first failure ends the walk and keeps
// the fields written before it. An absent field keeps the stored value. Rows changed are not
// counted, so an id without a row is no error.

// One field of an update: its statement (?1 the value, ?2 the row id) and the value, if given.
template <typename T>
struct FieldWrite {
    std::string_view sql;
    const std::optional<T>& value;
};

template <typename T>
FieldWrite<T> set_field(std::string_view sql, const std::optional<T>& value) {
    return {sql, value};
}

template <typename... T>
Result<void> write_present_fields(db::Pool& pool, std::int64_t id, const FieldWrite<T>&... fields) {
    Result<void> outcome;
    const auto write = [&](const auto& field) {
        if (!field.value) return true;
        auto changed = db::execute(pool, field.sql, *field.value, id);
        if (!changed) outcome = changed.error();
        return changed.ok();
    };
    (write(fields) && ...);
    return outcome;
}

}  // namespace tovalin::commands
