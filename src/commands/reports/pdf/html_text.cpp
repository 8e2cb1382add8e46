#include "commands/reports/pdf/html_text.hpp"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "support/text.hpp"

namespace tovalin::commands::reports::pdf {

namespace {

struct Tag {
    std::size_t start;
    std::size_t end;  // one past '>'
    std::string name;  // lower case
    bool closing;
};

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Walks the tags of an HTML text in order, skipping comments, declarations and the content of
// raw-text elements (style, script ...), whose '<' are not tags.
class TagScanner {
public:
    TagScanner(std::string_view html, std::size_t from = 0) : html_(html), pos_(from) {}

    std::optional<Tag> next() {
        for (;;) {
            const std::size_t lt = html_.find('<', pos_);
            if (lt == std::string_view::npos || lt + 1 >= html_.size()) return std::nullopt;
            if (html_.compare(lt, 4, "<!--") == 0) {
                const std::size_t close = html_.find("-->", lt + 4);
                if (close == std::string_view::npos) return std::nullopt;
                pos_ = close + 3;
                continue;
            }
            const bool closing = html_[lt + 1] == '/';
            const std::size_t name_start = lt + (closing ? 2 : 1);
            if (name_start >= html_.size() || !ascii_alpha(html_[name_start])) {
                pos_ = html_[lt + 1] == '!' || html_[lt + 1] == '?' ? skip_to_gt(lt + 1) : lt + 1;
                continue;
            }
            std::size_t name_end = name_start;
            std::string name;
            while (name_end < html_.size() && !std::strchr(" \t\r\n\f/>", html_[name_end]))
                name += text::ascii_lower(html_[name_end++]);
            Tag tag{lt, skip_to_gt(name_end), name, closing};
            pos_ = tag.end;
            if (!closing && is_raw_text(name)) skip_raw_text(name);
            return tag;
        }
    }

private:
    // One past the '>' that ends a tag, quoted attribute values skipped.
    std::size_t skip_to_gt(std::size_t i) const {
        char quote = 0;
        for (; i < html_.size(); ++i) {
            const char c = html_[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return html_.size();
    }

    static bool is_raw_text(const std::string& name) {
        if (name.size() < 3 || !std::strchr("stxni", name[0])) return false;  // most tags, at once
        return name == "style" || name == "script" || name == "title" || name == "textarea" || name == "xmp" ||
               name == "noscript" || name == "iframe" || name == "noembed" || name == "noframes";
    }

    void skip_raw_text(const std::string& name) {
        for (std::size_t i = html_.find("</", pos_); i != std::string_view::npos; i = html_.find("</", i + 2)) {
            std::size_t k = 0;
            while (k < name.size() && i + 2 + k < html_.size() && text::ascii_lower(html_[i + 2 + k]) == name[k]) ++k;
            if (k == name.size()) {
                pos_ = i;
                return;
            }
        }
        pos_ = html_.size();
    }

    std::string_view html_;
    std::size_t pos_;
};

// --- the text of cells -------------------------------------------------------------------------

void append_utf8(std::string& out, gunichar c) {
    char bytes[6];
    out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool all_html_space(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return html_space(c); });
}

// The character of the reference at the start of `text` ("&amp;", "&#233;", "&#xE9;") and its
// length; 0 when it is no reference this reader knows, and the '&' is then plain text.
std::size_t decode_reference(std::string_view text, std::string& out) {
    static constexpr std::pair<std::string_view, gunichar> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", 0xA0}};
    for (const auto& [name, c] : kNamed) {
        if (text.substr(0, name.size()) == name) {
            append_utf8(out, c);
            return name.size();
        }
    }
    if (text.size() < 3 || text[1] != '#') return 0;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    std::size_t i = hex ? 3 : 2;
    std::uint32_t value = 0;
    const std::size_t digits_start = i;
    for (; i < text.size() && g_ascii_isxdigit(text[i]) && (hex || g_ascii_isdigit(text[i])); ++i)
        value = std::min<std::uint32_t>(0x110000, value * (hex ? 16 : 10) +
                                                      static_cast<std::uint32_t>(g_ascii_xdigit_value(text[i])));
    if (i == digits_start) return 0;
    if (i < text.size() && text[i] == ';') ++i;
    // As browsers do: NUL, surrogates and what lies beyond Unicode show U+FFFD.
    const bool usable = value != 0 && value < 0x110000 && (value < 0xD800 || value > 0xDFFF);
    append_utf8(out, usable ? value : 0xFFFD);
    return i;
}

// One line of a cell as a browser shows it: references decoded, runs of white space made one
// space, none at either end.
std::string cell_line(std::string_view raw) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < raw.size();) {
        if (html_space(raw[i])) {
            space = !out.empty();
            ++i;
            continue;
        }
        if (space) out += ' ';
        space = false;
        if (raw[i] == '&') {
            if (const std::size_t used = decode_reference(raw.substr(i), out)) {
                i += used;
                continue;
            }
        }
        out += raw[i++];
    }
    return valid_text(out);
}

// --- rows of cells -----------------------------------------------------------------------------

// Reads the rows of [from, to): `<tr>` rows of `<td>` (and in a head `<th>`) cells holding text and
// `<br>`, without attributes, as the report writes them. Anything else is refused: such a table is
// left to the general layout.
bool read_rows(std::string_view html, std::size_t from, std::size_t to, bool head, Texts& texts,
               std::vector<std::uint32_t>& cells, std::vector<std::uint32_t>& row_starts, std::size_t* second_row) {
    const std::string_view region = html.substr(from, to - from);
    if (region.find("<!") != std::string_view::npos || region.find("<?") != std::string_view::npos) return false;
    TagScanner tags(html.substr(0, to), from);
    std::size_t text_from = from;
    bool in_row = false;
    std::optional<std::vector<std::string_view>> cell;  // the raw text of its lines
    auto end_cell = [&] {
        if (!cell) return;
        std::string text;
        for (std::size_t i = 0; i < cell->size(); ++i) {
            if (i) text += '\n';
            text += cell_line((*cell)[i]);
        }
        cells.push_back(texts.intern(std::move(text)));
        cell.reset();
    };
    auto end_row = [&] {
        end_cell();
        in_row = false;
    };
    auto text_until = [&](std::size_t end) {
        const std::string_view raw = html.substr(text_from, end - text_from);
        if (cell) {
            cell->back() = std::string_view(cell->back().data(), raw.data() + raw.size() - cell->back().data());
            return true;
        }
        return all_html_space(raw);
    };
    while (auto tag = tags.next()) {
        if (!text_until(tag->start)) return false;
        text_from = tag->end;
        const std::size_t plain_length = tag->name.size() + (tag->closing ? 3 : 2);
        const std::string_view written = html.substr(tag->start, tag->end - tag->start);
        const bool br = tag->name == "br" && (written.size() == plain_length || written == "<br/>" || written == "<br />");
        if (!br && written.size() != plain_length) return false;
        if (br) {
            if (!cell) return false;
            cell->push_back(html.substr(tag->end, 0));
        } else if (tag->name == "tr") {
            if (in_row) end_row();
            if (!tag->closing) {
                if (row_starts.size() == 1 && second_row) *second_row = tag->start;
                if (head && !row_starts.empty()) return false;  // one heading row
                in_row = true;
                row_starts.push_back(static_cast<std::uint32_t>(cells.size()));
            }
        } else if (tag->name == "td" || (head && tag->name == "th")) {
            if (!in_row) return false;
            end_cell();
            if (!tag->closing) cell.emplace(1, html.substr(tag->end, 0));
        } else {
            return false;
        }
    }
    if (!text_until(to)) return false;
    end_row();
    return true;
}

}  // namespace

namespace {

// Noncharacters, which cairo refuses in a PDF's text (and with them the rest of the page), and the
// control characters but HTML's white space, which pango would show as hex boxes.
bool undrawable(char32_t c) {
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\f' && c != '\r';
    return (c >= 0x7F && c <= 0x9F) || text::is_noncharacter(c);
}

}  // namespace

std::string valid_text(std::string_view bytes) { return text::lossy_utf8(bytes, undrawable); }

// --- the first table of the body, read from the text ---------------------------------------------

std::optional<TableSplit> split_first_table(std::string_view html) {
    TableSplit split;
    TagScanner tags(html);
    bool have_body = false;
    while (auto tag = tags.next()) {
        if (!have_body) {
            if (tag->name == "body" && !tag->closing) {
                have_body = true;
                split.body_content_start = tag->end;
            }
            continue;
        }
        if (tag->name != "table" || tag->closing) continue;
        split.table_start = tag->start;
        std::size_t expected_from = tag->end;  // only white space between the table's parts
        auto next = [&](const char* name, bool closing) -> std::optional<Tag> {
            auto found = tags.next();
            if (!found || found->name != name || found->closing != closing ||
                !all_html_space(html.substr(expected_from, found->start - expected_from)))
                return std::nullopt;
            return found;
        };
        auto part = tags.next();
        if (part && part->name == "thead" && !part->closing &&
            all_html_space(html.substr(expected_from, part->start - expected_from))) {
            split.thead_start = part->end;
            // The head's own tags are read with its rows.
            TagScanner head_tags(html, part->end);
            std::optional<Tag> t;
            while ((t = head_tags.next()) && !(t->name == "thead" && t->closing)) {
                if (t->name == "table" || t->name == "tbody") return std::nullopt;
            }
            if (!t) return std::nullopt;
            split.thead_end = t->start;
            tags = TagScanner(html, t->end);
            expected_from = t->end;
            part = tags.next();
        }
        if (!part || part->name != "tbody" || part->closing ||
            !all_html_space(html.substr(expected_from, part->start - expected_from)))
            return std::nullopt;
        split.rows_start = part->end;
        // The rows are read tag by tag later, which refuses anything but plain rows and cells: here
        // the body's end is only looked for, as the report writes it.
        const std::size_t body_end = html.find("</tbody>", split.rows_start);
        if (body_end == std::string_view::npos) return std::nullopt;
        tags = TagScanner(html, body_end);
        auto t = tags.next();
        if (!t || t->name != "tbody" || !t->closing) return std::nullopt;
        split.rows_end = t->start;
        expected_from = t->end;
        auto table_close = next("table", true);
        if (!table_close) return std::nullopt;
        split.table_end = table_close->end;
        return split;
    }
    return std::nullopt;
}

std::optional<TableText> read_table(std::string_view html, const TableSplit& split, Texts& texts) {
    TableText table;
    if (split.thead_start) {
        std::vector<std::uint32_t> starts;
        if (!read_rows(html, split.thead_start, split.thead_end, true, texts, table.heading, starts, nullptr))
            return std::nullopt;
    }
    table.first_row_end = split.rows_end;
    if (!read_rows(html, split.rows_start, split.rows_end, false, texts, table.cells, table.row_starts,
                   &table.first_row_end))
        return std::nullopt;
    table.row_starts.push_back(static_cast<std::uint32_t>(table.cells.size()));
    table.columns = table.heading.size();
    for (std::size_t r = 0; r + 1 < table.row_starts.size(); ++r)
        table.columns = std::max<std::size_t>(table.columns, table.row_starts[r + 1] - table.row_starts[r]);
    return table;
}

}  // namespace tovalin::commands::reports::pdf
