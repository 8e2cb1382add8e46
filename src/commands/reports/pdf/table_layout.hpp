#pragma once
// The report table laid out and drawn without litehtml: its cells' look read once from litehtml's
// reading of the style sheet, every distinct text shaped once by pango, the columns shared out
// within the page's width as a browser's automatic table layout does, and the rows placed on the
// pages with the heading row on each. litehtml 0.6 lays tables out in time that grows faster than
// their rows; this grows with them.

#include <litehtml/litehtml.h>
#include <pango/pango.h>

#include <cstddef>
#include <vector>

#include "commands/reports/pdf/document_container.hpp"
#include "commands/reports/pdf/html_text.hpp"
#include "commands/reports/pdf/pages.hpp"

namespace tovalin::commands::reports::pdf {

struct Side {
    double width = 0;
    Rgba color;
};

// What a cell looks like, as the style sheet gives it.
struct CellStyle {
    Font* font = nullptr;
    Rgba color;
    Rgba background;
    double padding_left = 0, padding_right = 0, padding_top = 0, padding_bottom = 0;
    Side left, right, top, bottom;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    litehtml::vertical_align valign = litehtml::va_middle;

    double extra_width() const { return left.width + padding_left + padding_right + right.width; }
    double extra_height() const { return top.width + padding_top + padding_bottom + bottom.width; }
};

CellStyle cell_style(const litehtml::element::ptr& cell);

// The table cells of a row element, none for none.
std::vector<litehtml::element::ptr> cells_of(const litehtml::element::ptr& row);

// A column's style for each of its cells; a row shorter than the others keeps the last one's.
std::vector<CellStyle> column_styles(const litehtml::element::ptr& row, std::size_t columns, const CellStyle& fallback);

// Where the table goes, in CSS px.
struct TableBox {
    double x = 0;       // its left edge in the content area
    double width = 0;   // its border box
    double edge = 0;    // the spacing at its sides
    double gap = 0;     // between cells: negative when borders collapse
    bool shrink_to_fit = false;  // no width of its own: as narrow as its texts allow
};

// Lays the table out and places its rows on the pages from the cursor on: a row goes whole onto
// the page that has room for it (one taller than a page is cut between its lines of text), and
// each page starts with the heading row.
void place_table(Pages& pages, PangoContext* context, const Texts& texts, const TableText& table,
                 std::vector<CellStyle> heading, std::vector<CellStyle> body, const TableBox& box);

}  // namespace tovalin::commands::reports::pdf
