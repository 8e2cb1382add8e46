#pragma once
// Whether the values stored in a database are ones this program can read back: a file that passes
// the schema and integrity checks may still hold a text where a quantity is read, or ids that
// leave no room for another row.

#include <cstdint>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tovalin::db {

// The largest id a row may hold, and a sequence reach: half of the integers that the page's numbers
// hold exactly, so a store adding rows for ever never reaches the engine's own limit.
inline constexpr std::int64_t kLargestStoredId = std::int64_t{1} << 52;

// True when every value of every table is of the type read for its column (an INTEGER column holds
// integers, a REAL column reals or integers, a TEXT column texts; NULL only in a column without NOT
// NULL or PRIMARY KEY), and every rowid and every sqlite_sequence entry is an integer from 0 to
// kLargestStoredId. One pass over each table. A column of another declared type gives false.
Result<bool> has_readable_values(Connection& database);

}  // namespace tovalin::db
