#pragma once
// The tests that suppliers, beneficiaries and locations share: each area describes itself in a
// ReferenceArea and instantiates ReferenceAreaTest with it (see reference_area_test.cpp).

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "lib/dispatcher.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::testing {

// One optional field of an update record, a new value for it, and that value as the column reads
// back through SQLite's quote().
struct UpdateValue {
    std::string key;
    std::string json;
    std::string stored;
};

struct ReferenceArea {
    std::string table;        // "suppliers"
    std::string entity_type;  // "supplier"
    std::string list;         // "suppliers_list"
    std::string create;       // "supplier_create"
    std::string update;       // "supplier_update"
    std::string create_record;
    std::string update_record;
    // Create payload keys beyond token, code and name that the record requires, as JSON members
    // (",\"type\":\"depot\"" for locations).
    std::string create_extra;
    // Every field in declared order with a value of its type, the token first and empty.
    std::vector<std::string> create_array;
    std::vector<std::string> update_array;
    // Each optional field of the update record, in declared order. Integers that name a location
    // use 1, which the test makes before the row it updates.
    std::vector<UpdateValue> update_values;
};

inline std::ostream& operator<<(std::ostream& out, const ReferenceArea& area) { return out << area.table; }

// A database with one signed-in user, and calls made through the program's command table.
class ReferenceDataTest : public DatabaseTest {
protected:
    ReferenceDataTest();

    // Runs a command of the table on this thread: the reply's JSON text, or its failure text.
    Reply call(const std::string& name, const std::string& args = "{}");
    // The call's JSON value; fails the test when the call fails.
    std::string ok(const std::string& name, const std::string& args);
    // The call's failure text; fails the test when the call succeeds.
    std::string failure(const std::string& name, const std::string& args);

    // {"payload":{"token":<the signed-in token>,FIELDS}}; FIELDS are JSON members.
    std::string signed_payload(const std::string& fields) const;

    // The columns of one row, each as SQLite's quote() writes it ('text', 12, NULL).
    std::map<std::string, std::string> row(const std::string& table, std::int64_t id);
    std::int64_t count(const std::string& table_and_filter);
    // A location made directly in the table (the first one made gets id 1).
    std::int64_t add_location(const std::string& code);

    std::string token;
    std::int64_t user_id = 0;

private:
    std::vector<CommandEntry> table_ = command_table();
};

class ReferenceAreaTest : public ReferenceDataTest, public ::testing::WithParamInterface<ReferenceArea> {
protected:
    const ReferenceArea& area() const { return GetParam(); }
    // {"payload":{...}} for a creation by `token_text` of a row with that code.
    std::string create_args(const std::string& code, const std::string& token_text) const;
    // Creates a row through the command and answers its id.
    std::int64_t create(const std::string& code);
};

}  // namespace tovalin::testing
