#pragma once
// HTML to PDF without a display: litehtml lays the document out, cairo's PDF surface and pango
// draw it. The HTML may not load anything: no scripts, no network, no files.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin::commands::reports {

// The bytes of a PDF file of pages `width_mm` x `height_mm` showing the HTML text. A table longer
// than a page breaks between rows, never through one, and its heading row repeats on every page.
Result<std::string> render_pdf(std::string_view html, double width_mm, double height_mm);

}  // namespace tovalin::commands::reports
