#pragma once
// Update commands write each present field of their payload by a statement of its own, in the
// record's declared order, each committed by itself.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "db/pool.hpp"
#include "support/result.hpp"

namespace tovalin::commands {

// One optional field of an update payload with the statement that writes it; the statement binds
// the value as ?1 and the row's id as ?2. A field that is absent (or was given as null) runs nothing.
struct FieldUpdate {
    FieldUpdate(std::string_view sql, const std::optional<std::string>& value) : sql(sql), value(&value) {}
    FieldUpdate(std::string_view sql, const std::optional<std::int64_t>& value) : sql(sql), value(&value) {}
    FieldUpdate(std::string_view sql, const std::optional<double>& value) : sql(sql), value(&value) {}

    std::string_view sql;
    std::variant<const std::optional<std::string>*, const std::optional<std::int64_t>*, const std::optional<double>*>
        value;
};

// Runs the statements of the present fields in the order given, each alone on the pool. The first
// failure ends the run with its text: the fields before it stay written, the later ones are not
// run. Rows changed are not counted, so an id without a row is no failure.
Result<void> update_present_fields(db::Pool& pool, std::int64_t id, std::initializer_list<FieldUpdate> fields);

}  // namespace tovalin::commands
