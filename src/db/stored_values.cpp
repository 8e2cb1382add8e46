#include "db/stored_values.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/query.hpp"
#include "support/text.hpp"

namespace tovalin::db {
namespace {

constexpr std::string_view kTablesSql =
    "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";
constexpr std::string_view kColumnsSql = "SELECT name, type, \"notnull\" OR pk FROM pragma_table_info(?1)";
constexpr std::string_view kHasSequencesSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'sqlite_sequence')";
constexpr std::string_view kBadSequenceSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_sequence WHERE typeof(name) <> 'text' OR typeof(seq) <> 'integer' "
    "OR seq < 0 OR seq > ?1)";

struct Column {
    std::string name;
    std::string type;
    bool required;
};

// A name as an SQL identifier: in double quotes, each one inside doubled.
std::string identifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The condition that a row holds a value this program cannot read in `column`, or none for a
// declared type that the program never gives a column. An integer is read as a real or a text as
// well (the reader's rule); affinity keeps it out of TEXT columns anyway.
std::optional<std::string> misfit(const Column& column) {
    const std::string type = text::ascii_lower(column.type);
    if (type != "integer" && type != "real" && type != "text") return std::nullopt;
    std::string allowed = "'integer'";
    if (type != "integer") allowed += ", '" + type + "'";
    if (!column.required) allowed += ", 'null'";
    return "typeof(" + identifier(column.name) + ") NOT IN (" + allowed + ")";
}

// Whether any row of `table` has a misfit value or a rowid beyond kLargestStoredId, reading the
// table once; nullopt when a column's type is not one of the program's.
Result<std::optional<bool>> has_misfit_row(Connection& database, const std::string& table) {
    auto columns = fetch_all(database, kColumnsSql, [](const Statement& row) {
        return Column{row.text(0), row.text(1), row.int64(2) != 0};
    }, table);
    if (!columns) return columns.error();
    std::string condition = "rowid NOT BETWEEN 0 AND ?1";
    for (const Column& column : *columns) {
        const auto test = misfit(column);
        if (!test) return std::optional<bool>();
        condition += " OR " + *test;
    }
    auto found = fetch_one(database, "SELECT EXISTS (SELECT 1 FROM " + identifier(table) + " WHERE " + condition + ")",
                           [](const Statement& row) { return row.int64(0) != 0; }, kLargestStoredId);
    if (!found) return found.error();
    return std::optional<bool>(*found);
}

}  // namespace

Result<bool> has_readable_values(Connection& database) {
    auto tables = fetch_all(database, kTablesSql, [](const Statement& row) { return row.text(0); });
    if (!tables) return tables.error();
    for (const std::string& table : *tables) {
        auto misfit_row = has_misfit_row(database, table);
        if (!misfit_row) return misfit_row.error();
        if (!*misfit_row || **misfit_row) return false;
    }
    // The engine gives an AUTOINCREMENT table's next row the larger of its sequence and its largest
    // rowid, plus one: both must leave room.
    auto has_sequences = fetch_one(database, kHasSequencesSql, [](const Statement& row) { return row.int64(0) != 0; });
    if (!has_sequences) return has_sequences.error();
    if (!*has_sequences) return true;
    auto bad_sequence = fetch_one(database, kBadSequenceSql, [](const Statement& row) { return row.int64(0) != 0; },
                                  kLargestStoredId);
    if (!bad_sequence) return bad_sequence.error();
    return !*bad_sequence;
}

}  // namespace tovalin::db
