/*
 * Tells whether a database's schema is one that some prefix of the migration scripts produces.
 * build_references replays the scripts in an in-memory database and takes a snapshot after each;
 * has_known_schema then reads the real schema, drops the tables that ANALYZE made and looks for an
 * equal snapshot. Both sides pass through read_schema, which normalises and sorts, so creation
 * order, comments, and blanks or letter case outside quotes hardly matter.
 */
#include "db/known_schema.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/migrate.hpp"
#include "db/query.hpp"
#include "support/text.hpp"

namespace tovalin::db {
namespace {

constexpr std::string_view kSchemaSql = "SELECT type, name, tbl_name, sql FROM sqlite_schema";
constexpr std::string_view kAnalyzeSql = "ANALYZE";
constexpr std::string_view kStatisticsPrefix = "sqlite_stat";

// One row of sqlite_schema, without its root page; names in lower case, the text normalised.
struct SchemaEntry {
    std::string type;
    std::string name;
    std::string table;
    std::optional<std::string> sql;  // none for the indexes behind UNIQUE and PRIMARY KEY constraints
    auto operator<=>(const SchemaEntry&) const = default;
};
using Schema = std::vector<SchemaEntry>;  // sorted

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_separator(char c) { return c == '(' || c == ')' || c == ','; }

Result<Schema> read_schema(Connection& database) {
    auto rows = fetch_all(database, kSchemaSql, [](const Statement& row) {
        const auto sql = row.optional_text(3);
        return SchemaEntry{text::ascii_lower(row.text(0)), text::ascii_lower(row.text(1)), text::ascii_lower(row.text(2)),
                           sql ? std::optional(normalise_sql(*sql)) : std::nullopt};
    });
    if (!rows) return rows.error();
    // Schemas are compared element by element, so without this order two equal ones created in a
    // different sequence would not match.
    std::sort(rows->begin(), rows->end());
    return std::move(*rows);
}

bool is_statistics(const SchemaEntry& entry) { return entry.name.starts_with(kStatisticsPrefix); }

// What each prefix of the scripts leaves in an empty database, and the statistics tables that
// ANALYZE adds to the last of them, as this engine writes them.
struct References {
    std::vector<Schema> versions;
    Schema statistics;
};

Result<References> build_references(std::span<const Migration> migrations) {
    auto database = Connection::open(":memory:");
    if (!database) return database.error();
    References references;
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        // The same database goes through the scripts one by one, so versions[i] is the state after
        // scripts 0 to i. The state before the first is not recorded.
        if (auto r = run_migrations(**database, migrations.subspan(i, 1)); !r) return r.error();
        auto schema = read_schema(**database);
        if (!schema) return schema.error();
        references.versions.push_back(std::move(*schema));
    }
    // Must follow the loop, or the statistics tables it adds would get into the snapshots.
    if (auto r = (*database)->execute(kAnalyzeSql); !r) return r.error();
    auto analysed = read_schema(**database);
    if (!analysed) return analysed.error();
    // copy_if keeps the sorted order that the binary search in has_known_schema relies on.
    std::copy_if(analysed->begin(), analysed->end(), std::back_inserter(references.statistics), is_statistics);
    return references;
}

}  // namespace

std::string normalise_sql(std::string_view sql) {
    std::string out;
    bool space = false;
    std::size_t i = 0;
    const auto put = [&](char c) {
        // A pending space is written only when a further character comes, and not beside a
        // separator, so "T ( a INT, b ) " becomes "t(a int,b)".
        if (space && !out.empty() && !is_separator(out.back()) && !is_separator(c)) out += ' ';
        space = false;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // A quoted text or name is kept as written; a doubled quote stands for itself.
            const char close = c == '[' ? ']' : c;
            put(c);
            std::size_t end = i + 1;
            for (;;) {
                end = sql.find(close, end);
                if (end == std::string_view::npos) {
                    end = sql.size();
                    break;
                }
                ++end;
                // In 'it''s' the quote at 3 is followed by another at 4, so the search goes on
                // from 5 and ends after the one at 6. Brackets have no such doubling.
                if (close == ']' || end >= sql.size() || sql[end] != close) break;
                ++end;
            }
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
            space = true;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
            space = true;
        } else if (is_space(c)) {
            ++i;
            space = true;
        } else {
            put(c);
            out += text::ascii_lower(c);
            ++i;
        }
    }
    return out;
}

Result<bool> has_known_schema(Connection& database, std::span<const Migration> migrations) {
    auto references = build_references(migrations);
    if (!references) return references.error();
    auto schema = read_schema(database);
    if (!schema) return schema.error();
    // Only entries identical to what this engine's ANALYZE makes are dropped; one that differs in
    // any member stays and counts in the comparison.
    std::erase_if(*schema, [&](const SchemaEntry& entry) {
        return std::binary_search(references->statistics.begin(), references->statistics.end(), entry);
    });
    // The match is exact: one extra index gives false, and so does an empty list of scripts. A
    // schema that cannot be read is an error, not false.
    return std::find(references->versions.begin(), references->versions.end(), *schema) != references->versions.end();
}

}  // namespace tovalin::db
