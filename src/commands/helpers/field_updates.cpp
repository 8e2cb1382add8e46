/*
 * Writes the present fields of an update one statement at a time and stops at the first error.
 */
#include "commands/helpers/field_updates.hpp"

#include "db/query.hpp"

namespace tovalin::commands {

Result<void> update_present_fields(db::Pool& pool, std::int64_t id, std::initializer_list<FieldUpdate> fields) {
    for (const auto& field : fields) {
        // The variant holds a pointer to one of three optional types, and this one lambda serves
        // them all. Hence **value: the first star reaches the caller's optional, which must still
        // be alive, the second its content.
        auto written = std::visit(
            [&](const auto* value) -> Result<void> {
                if (!value->has_value()) return {};
                auto r = db::execute(pool, field.sql, **value, id);
                if (!r) return r.error();
                return {};
            },
            field.value);
        if (!written) return written;
    }
    return {};
}

}  // namespace tovalin::commands
