#pragma once
// Whether a database holds a schema that this program itself creates: the one left by the
// migration scripts, or by their first ones (a database made by an earlier version).

#include <span>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/schema.hpp"
#include "support/result.hpp"

namespace tovalin::db {

// True when the database's schema is, entry for entry, the schema that running the first k of
// `migrations` on an empty database leaves, for some k from 1 to all of them: the same tables,
// columns, constraints, indexes and engine tables, and no other table, index, view or trigger.
// The statistics tables that ANALYZE adds are allowed. The statement texts are compared apart from
// white space, comments and letter case outside quotes.
Result<bool> has_known_schema(Connection& database, std::span<const Migration> migrations = kMigrations);

// A statement text without comments, with white space folded to one space (none around "(", ")"
// and ","), and letters outside quotes in lower case.
std::string normalise_sql(std::string_view sql);

}  // namespace tovalin::db
