#pragma once
// Reading the report's HTML text without a parser: the first table of the body, when it is plain
// rows of text cells as reports write it, is found and its cells read straight from the text, so
// that a long ledger never goes through litehtml's table layout (whose cost grows faster than its
// rows). Also the one place where bytes become text pango and litehtml accept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovalin::commands::reports::pdf {

// The bytes as text that pango, cairo and litehtml all take: each ill-formed sequence, as in the
// replies, and each NUL (litehtml reads a C string and would end the document there), control
// character other than HTML's white space, and noncharacter (cairo refuses the whole page's text
// for one) becomes U+FFFD, so that it shows instead of hiding what follows it.
std::string valid_text(std::string_view bytes);

// Each distinct cell text once: ledgers repeat dates, types and names, and each distinct text is
// measured, and mostly laid out, once.
class Texts {
public:
    std::uint32_t intern(std::string text) {
        auto [it, added] = ids_.try_emplace(std::move(text), static_cast<std::uint32_t>(by_id_.size()));
        if (added) by_id_.push_back(&it->first);
        return it->second;
    }
    const std::string& text(std::uint32_t id) const { return *by_id_[id]; }

private:
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::vector<const std::string*> by_id_;
};

// Where the first table lies in the text.
struct TableSplit {
    std::size_t body_content_start = 0;  // after <body ...>
    std::size_t table_start = 0;          // <table ...>
    std::size_t thead_start = 0;          // after <thead ...>, 0 when there is none
    std::size_t thead_end = 0;            // </thead>
    std::size_t rows_start = 0;           // after <tbody ...>
    std::size_t rows_end = 0;             // </tbody>
    std::size_t table_end = 0;            // after </table>
};

// The first table of the body, when it is one head and one body of rows, nothing else.
std::optional<TableSplit> split_first_table(std::string_view html);

// The cells of a table: texts of rows of plain cells.
struct TableText {
    std::vector<std::uint32_t> heading;     // the head's one row, may be empty
    std::vector<std::uint32_t> cells;       // the body's cells, row after row
    std::vector<std::uint32_t> row_starts;  // where each body row begins in `cells`, then the end
    std::size_t first_row_end = 0;          // in the text: where the body's first row ends
    std::size_t columns = 0;
};

// The table's cells when its head and body are `<tr>` rows of `<td>` (and in the head `<th>`)
// cells holding text and `<br>`, without attributes, as the report writes them; nothing when it
// holds anything else, and the table is then left to the general layout.
std::optional<TableText> read_table(std::string_view html, const TableSplit& split, Texts& texts);

}  // namespace tovalin::commands::reports::pdf
