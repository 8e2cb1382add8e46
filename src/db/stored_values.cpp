#include "db/stored_values.hpp"

#include <limits>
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

// What the program's commands write in a column, narrower than the column's type: an SQL condition
// on the row, true for every value written there (NULL included where the column allows it). ?2 is
// kLargestQuantity and ?3 the largest finite double. Every other column takes any value of its
// type: the commands store texts as received (a location's or a beneficiary's type, a movement's
// date) and any integer as is_active of a product, category, supplier, beneficiary or location.
struct Domain {
    std::string_view table;
    std::string_view column;
    std::string_view condition;
};
constexpr Domain kDomains[] = {
    // The stock rule counts every type but "entree" as an exit.
    {"stock_movements", "movement_type", "movement_type IN ('entree', 'sortie')"},
    {"stock_movements", "quantity", "quantity > 0 AND quantity <= ?2"},
    // Written by datetime('now'); the day's count reads it with date(). A modifier makes datetime()
    // carry a day past the month's end over to the next month, as it does not always by itself.
    {"stock_movements", "created_at", "created_at = datetime(created_at, '+0 days')"},
    // The stock counts any text as a cancellation, the screens take an empty one for none.
    {"stock_movements", "cancelled_at",
     "cancelled_at IS NULL OR (substr(cancelled_at, 11, 1) = 'T' AND "
     "datetime(cancelled_at, '+0 days') = replace(cancelled_at, 'T', ' '))"},
    // Finite: the stock is compared with it, and a reply writes an infinite number as null.
    {"products", "stock_minimum", "abs(stock_minimum) <= ?3"},
    {"users", "is_active", "is_active IN (0, 1)"},
    {"product_images", "is_primary", "is_primary IN (0, 1)"},
};

const Domain* domain_of(std::string_view table, std::string_view column) {
    for (const Domain& domain : kDomains)
        if (domain.table == table && domain.column == column) return &domain;
    return nullptr;
}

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

// Whether any row of `table` has a misfit value, a value outside its column's domain or a rowid
// beyond kLargestStoredId, reading the table once; nullopt when a column's type is not one of the
// program's.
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
        // A condition that gives NULL counts as false.
        if (const Domain* domain = domain_of(table, column.name))
            condition += " OR (" + std::string(domain->condition) + ") IS NOT 1";
    }
    // A table whose conditions name fewer parameters leaves the others unbound, unused.
    auto found = fetch_one(database, "SELECT EXISTS (SELECT 1 FROM " + identifier(table) + " WHERE " + condition + ")",
                           [](const Statement& row) { return row.int64(0) != 0; }, kLargestStoredId,
                           kLargestQuantity, std::numeric_limits<double>::max());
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
