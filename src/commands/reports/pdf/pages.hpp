#pragma once
// The pages of the PDF file and what is put on them: the cursor that says where the next thing
// goes, stretches of a litehtml document drawn page by page and cut between lines of text, and the
// table's rules and glyphs gathered over a page and drawn at its end in a few calls, because
// cairo's PDF surface records and writes every call it gets.

#include <cairo.h>
#include <litehtml/litehtml.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/reports/pdf/document_container.hpp"

namespace tovalin::commands::reports::pdf {

// Rectangles of one colour gathered over a page and filled at its end as one path, touching ones
// merged: a table's borders are thousands of them, and a fill each would slow cairo down.
class Rules {
public:
    void add(const Rgba& color, double x, double y, double w, double h);
    void fill(cairo_t* cr);

private:
    struct Key {
        bool horizontal;
        double at;
        double thickness;
        bool operator<(const Key& o) const {
            return std::tie(horizontal, at, thickness) < std::tie(o.horizontal, o.at, o.thickness);
        }
    };
    struct Piece {
        double from;
        double to;
    };
    struct Pieces {
        std::map<Key, Piece> open;
        std::vector<std::pair<Key, Piece>> done;
    };
    std::vector<std::pair<Rgba, Pieces>> colors_;
};

// Glyphs gathered over a page, one batch per font and colour, shown at the page's end by one call
// each: a call per cell would cost most of a long report's time. The text and its clusters go
// along, so that the PDF's text can be searched and copied.
class Glyphs {
public:
    struct Batch {
        std::vector<cairo_glyph_t> glyphs;
        std::string text;
        std::vector<cairo_text_cluster_t> clusters;
    };

    Batch& batch(cairo_scaled_font_t* font, const Rgba& color);
    void show(cairo_t* cr);

private:
    std::vector<std::pair<std::pair<cairo_scaled_font_t*, Rgba>, Batch>> batches_;
};

// The pages of the file: the content area of each, in CSS px, and where the next thing goes.
class Pages {
public:
    Pages(cairo_t* cr, double width, double height, double margin)
        : cr_(cr), width_(width), height_(height), margin_(margin) {}

    double height() const { return height_; }
    double cursor() const { return cursor_; }
    void set_cursor(double y) { cursor_ = y; }
    double room() const { return height_ - cursor_; }
    Rules& rules() { return rules_; }
    Glyphs& glyphs() { return glyphs_; }

    // Fills a rectangle of the content area at once: what the page's rules and glyphs then cover.
    void fill(const Rgba& color, double x, double y, double w, double h);
    // The current page, begun if needed, with the origin at its content area's top left.
    cairo_t* page();
    void next_page();
    void finish();
    // Draws the band [top, bottom) of a document at `at` on the current page.
    void draw_document(const litehtml::document::ptr& document, double top, double bottom, double at);
    // A stretch of a document, from `top` to `bottom`, on as many pages as it takes; each page
    // ends between lines of text.
    void place_document(const litehtml::document::ptr& document, PdfContainer& container, int top, int bottom);

private:
    void flush();
    void end_page();
    int break_between_lines(const litehtml::document::ptr& document, PdfContainer& container, int top, int limit);

    cairo_t* cr_;
    double width_;
    double height_;
    double margin_;
    double cursor_ = 0;
    bool started_ = false;
    int pages_ = 0;
    Rules rules_;
    Glyphs glyphs_;
};

}  // namespace tovalin::commands::reports::pdf
