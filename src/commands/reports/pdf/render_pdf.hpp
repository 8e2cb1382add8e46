#pragma once
// HTML to PDF without a display, the one entry of the PDF renderer: litehtml reads the document
// and its style sheet, pango lays text out, cairo's PDF surface draws it. The HTML may not load
// anything: no scripts, no network, no files.

#include <cairo.h>

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin::commands::reports {

// The bytes of a PDF file of pages `width_mm` x `height_mm` showing the HTML text, all of it: what
// cannot be drawn (invalid UTF-8, control characters, noncharacters, characters that no font has)
// shows as U+FFFD, and a drawing error fails it with cairo's text. The body's first table, when it
// is plain rows of text cells as reports write it, is laid out within the page's width (its columns
// shared out as a browser does, words broken between characters when wider than their column); it
// breaks between rows, never through one unless it is taller than a page, and its heading row
// repeats on every page.
Result<std::string> render_pdf(std::string_view html, double width_mm, double height_mm);

namespace pdf {

// Ends the drawing: finishes the surface, which writes the file's last bytes, and tells the first
// error of the drawing context, else the surface's, as cairo's text.
Result<void> finish_drawing(cairo_t* cr, cairo_surface_t* surface);

}  // namespace pdf

}  // namespace tovalin::commands::reports
