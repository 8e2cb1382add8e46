#pragma once
// Whether the values stored in a database are ones this program can have written: a file that
// passes the schema and integrity checks may still hold a text where a quantity is read, a movement
// type that the stock rule takes for an exit, an infinite quantity, or ids that leave no room for
// another row.

#include <cstdint>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tovalin::db {

// The largest id a row may hold, and a sequence reach: half of the integers that the page's numbers
// hold exactly, so a store adding rows for ever never reaches the engine's own limit.
inline constexpr std::int64_t kLargestStoredId = std::int64_t{1} << 52;

// The largest quantity a movement may hold. A sum of as many quantities as the ledger can hold
// (about kLargestStoredId of them), in any order and with its rounding, stays below the largest
// finite double, so no stock and no total over movements can become infinite.
inline constexpr double kLargestQuantity = 1e291;

// True when every value of every table is of the type read for its column (an INTEGER column holds
// integers, a REAL column reals or integers, a TEXT column texts; NULL only in a column without NOT
// NULL or PRIMARY KEY) and within what the program's commands write there, and every rowid and
// every sqlite_sequence entry is an integer from 0 to kLargestStoredId. The columns with a domain
// narrower than their type: a movement's type ("entree" or "sortie"), quantity (above 0, at most
// kLargestQuantity), recording time (the UTC text of datetime('now')) and cancel stamp (NULL, or
// local time as "%Y-%m-%dT%H:%M:%S"); a product's minimum (finite); the flags that the program only
// ever sets to 0 or 1 (a user's is_active, a picture's is_primary). One pass over each table. A
// column of another declared type gives false.
Result<bool> has_readable_values(Connection& database);

}  // namespace tovalin::db
