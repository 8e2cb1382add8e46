#pragma once
// The field-by-field writing of the update commands: each present field is written by its own
// statement, committed by itself, in the order given; the first failure ends the walk and keeps
// the fields written before it. An absent field keeps the stored value. Rows changed are not
// counted, so an id without a row is no error.

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/query.hpp"

namespace tovalin::commands {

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
