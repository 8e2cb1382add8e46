#pragma once
// The migration scripts, compiled in and run in full at every start. They use ";" only to end
// statements: the runner splits them there.

#include <string_view>

namespace tovalin::db {

struct Migration {
    std::string_view script;
    // A tolerant migration ignores a failure whose text mentions "duplicate column", so that
    // adding a column succeeds on a database that already has it.
    bool tolerant;
};

extern const Migration kMigrations[3];

}  // namespace tovalin::db
