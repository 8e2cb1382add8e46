#include "db/stored_values.hpp"

#include <chrono>
#include <cmath>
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

// A value of the current row, known not to be NULL, read as the column's type allows.
using ValueTest = bool (*)(sqlite3_stmt* row, int column);

std::string_view text_of(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(row, column))};
}

// The stock rule counts every type but "entree" as an exit.
bool is_movement_type(sqlite3_stmt* row, int column) {
    const std::string_view type = text_of(row, column);
    return type == "entree" || type == "sortie";
}

bool is_quantity(sqlite3_stmt* row, int column) {
    const double quantity = sqlite3_column_double(row, column);
    return quantity > 0 && quantity <= kLargestQuantity;
}

// The stock is compared with it, and a reply writes a number that is not finite as null.
bool is_finite(sqlite3_stmt* row, int column) { return std::isfinite(sqlite3_column_double(row, column)); }

bool is_flag(sqlite3_stmt* row, int column) {
    const std::int64_t flag = sqlite3_column_int64(row, column);
    return flag == 0 || flag == 1;
}

// Whether `text` is a moment of the calendar written "YYYY-MM-DD", `separator`, "HH:MM:SS", as
// datetime('now') writes it with a blank and the cancel stamp with a T.
bool is_stamp(std::string_view text, char separator) {
    constexpr std::string_view kShape = "0000-00-00_00:00:00";
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char c = text[i];
        const bool fits = kShape[i] == '0' ? c >= '0' && c <= '9' : c == (kShape[i] == '_' ? separator : kShape[i]);
        if (!fits) return false;
    }
    const auto number = [&](std::size_t at, std::size_t digits) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return value;
    };
    const std::chrono::year_month_day day{std::chrono::year(static_cast<int>(number(0, 4))),
                                          std::chrono::month(number(5, 2)), std::chrono::day(number(8, 2))};
    return day.ok() && number(11, 2) <= 23 && number(14, 2) <= 59 && number(17, 2) <= 59;
}

// Written by datetime('now'); the day's count reads it with date().
bool is_recording_stamp(sqlite3_stmt* row, int column) { return is_stamp(text_of(row, column), ' '); }

// Local time, written by the cancellation. The stock counts any text as a cancellation, the
// screens take an empty one for none.
bool is_cancel_stamp(sqlite3_stmt* row, int column) { return is_stamp(text_of(row, column), 'T'); }

// What the program's commands write in a column, narrower than the column's type; NULL stays as the
// column allows it. Every other column takes any value of its type: the commands store texts as
// received (a location's or a beneficiary's type, a movement's date) and any integer as is_active
// of a product, category, supplier, beneficiary or location.
struct Domain {
    std::string_view table;
    std::string_view column;
    ValueTest holds;
};
constexpr Domain kDomains[] = {
    {"stock_movements", "movement_type", is_movement_type},
    {"stock_movements", "quantity", is_quantity},
    {"stock_movements", "created_at", is_recording_stamp},
    {"stock_movements", "cancelled_at", is_cancel_stamp},
    {"products", "stock_minimum", is_finite},
    {"users", "is_active", is_flag},
    {"product_images", "is_primary", is_flag},
};

ValueTest domain_of(std::string_view table, std::string_view column) {
    for (const Domain& domain : kDomains)
        if (domain.table == table && domain.column == column) return domain.holds;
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

constexpr unsigned bit(int storage_class) { return 1u << storage_class; }

// The storage classes that the program reads from a column of this declared type, as bits, or none
// for a declared type that the program never gives a column. An integer is read as a real or a text
// as well (the reader's rule); affinity keeps it out of TEXT columns anyway.
std::optional<unsigned> readable_classes(const Column& column) {
    const std::string type = text::ascii_lower(column.type);
    unsigned classes = bit(SQLITE_INTEGER);
    if (type == "real") classes |= bit(SQLITE_FLOAT);
    else if (type == "text") classes |= bit(SQLITE_TEXT);
    else if (type != "integer") return std::nullopt;
    if (!column.required) classes |= bit(SQLITE_NULL);
    return classes;
}

// Whether any row of `table` has a value of a class the program does not read, a value outside its
// column's domain or a rowid beyond kLargestStoredId, reading the table once; nullopt when a
// column's type is not one of the program's. The values are tested here rather than in SQL: the
// engine's typeof() makes a text of every value, which took most of the time of the pass.
Result<std::optional<bool>> has_misfit_row(Connection& database, const std::string& table) {
    auto columns = fetch_all(database, kColumnsSql, [](const Statement& row) {
        return Column{row.text(0), row.text(1), row.int64(2) != 0};
    }, table);
    if (!columns) return columns.error();
    struct Check {
        unsigned classes;
        ValueTest holds;
    };
    std::vector<Check> checks;
    std::string sql = "SELECT rowid";
    for (const Column& column : *columns) {
        const auto classes = readable_classes(column);
        if (!classes) return std::optional<bool>();
        checks.push_back({*classes, domain_of(table, column.name)});
        sql += ", " + identifier(column.name);
    }
    auto statement = database.prepare(sql + " FROM " + identifier(table));
    if (!statement) return statement.error();
    for (;;) {
        auto has_row = statement->step();
        if (!has_row) return has_row.error();
        if (!*has_row) return std::optional<bool>(false);
        sqlite3_stmt* row = statement->handle();
        const sqlite3_int64 rowid = sqlite3_column_int64(row, 0);
        if (rowid < 0 || rowid > kLargestStoredId) return std::optional<bool>(true);
        for (int i = 0; i < static_cast<int>(checks.size()); ++i) {
            const int storage_class = sqlite3_column_type(row, i + 1);
            if (!(checks[i].classes & bit(storage_class))) return std::optional<bool>(true);
            if (checks[i].holds && storage_class != SQLITE_NULL && !checks[i].holds(row, i + 1))
                return std::optional<bool>(true);
        }
    }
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
