#pragma once
// SUM() as SQLite 3.46 computes it: integers exactly, and once a real value takes part, the
// Kahan-Babuska-Neumaier compensated sum. Older SQLite releases add reals naively, so ten entries
// of 0.1 would sum to 0.99999999999999989 instead of 1; registering this on every connection keeps
// computed stock identical whichever SQLite the system library is.

#include <sqlite3.h>

#include "support/result.hpp"

namespace tovalin::db {

Result<void> register_compensated_sum(sqlite3* db);

}  // namespace tovalin::db
