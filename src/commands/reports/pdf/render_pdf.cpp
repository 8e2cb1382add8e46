// The documents of a report and the entry point: the text before and after the first table laid
// out by litehtml, the table itself by the table layout, all on the same pages; a document
// without such a table is laid out by litehtml whole.
#include "commands/reports/pdf/render_pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <litehtml/litehtml.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "commands/reports/pdf/document_container.hpp"
#include "commands/reports/pdf/html_text.hpp"
#include "commands/reports/pdf/pages.hpp"
#include "commands/reports/pdf/table_layout.hpp"

namespace tovalin::commands::reports {

namespace {

using namespace pdf;

constexpr double kPxPerMm = 96.0 / 25.4;  // layout in CSS px at 96 dpi
constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kPtPerPx = 72.0 / 96.0;
constexpr double kMarginMm = 10.0;

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// The first element named `tag` below `element`, depth first.
litehtml::element::ptr first_element(const litehtml::element::ptr& element, const char* tag) {
    for (std::size_t i = 0; i < element->get_children_count(); ++i) {
        auto child = element->get_child(static_cast<int>(i));
        const char* name = child->get_tagName();
        if (name && std::strcmp(name, tag) == 0) return child;
        if (auto found = first_element(child, tag)) return found;
    }
    return nullptr;
}

struct Document {
    litehtml::document::ptr document;
    int height = 0;  // where the body's content ends
};

Document lay_out(const std::string& html, PdfContainer& container, litehtml::context& context, int width) {
    Document d{litehtml::document::createFromUTF8(html.c_str(), &container, &context), 0};
    if (!d.document) return d;
    d.document->render(width);
    d.height = d.document->height();
    // What follows the body's content is only its margin: no page is started for it.
    if (auto body = first_element(d.document->root(), "body")) d.height = std::min(d.height, body->get_placement().bottom());
    return d;
}

// Lays the document out with its first table drawn by the table layout: the text before the
// table and after it through litehtml, the table's look from litehtml's reading of the style sheet.
// False when the document has no table that this can draw.
bool render_with_table(std::string_view html, Pages& pages, PdfContainer& container, litehtml::context& context,
                       int width) {
    const auto split = split_first_table(html);
    if (!split) return false;
    Texts texts;
    const auto table = read_table(html, *split, texts);
    if (!table) return false;

    // Everything up to the table with its heading and first row: where the table goes and how its
    // cells look.
    std::string probe_text(html.substr(0, split->rows_start));
    probe_text.append(html.substr(split->rows_start, table->first_row_end - split->rows_start));
    probe_text.append("</tbody></table></body></html>");
    const Document probe = lay_out(valid_text(probe_text), container, context, width);
    if (!probe.document) return false;
    const auto table_element = first_element(probe.document->root(), "table");
    const auto body = first_element(probe.document->root(), "body");
    if (!table_element || !body || table_element->parent() != body) return false;
    // The table's own box is not drawn: one with borders, padding or a background is left to litehtml.
    const auto* table_background = table_element->get_background(true);
    if (table_element->get_borders().width() + table_element->get_borders().height() +
                table_element->get_paddings().width() + table_element->get_paddings().height() !=
            0 ||
        (table_background && table_background->m_color.alpha != 0))
        return false;
    const auto heading_row = first_element(table_element, "thead") ? first_element(first_element(table_element, "thead"), "tr")
                                                                   : nullptr;
    const auto tbody = first_element(table_element, "tbody");
    const auto first_row = tbody ? first_element(tbody, "tr") : nullptr;
    const auto body_cells = cells_of(first_row);
    const auto heading_cells = cells_of(heading_row);

    // Cells' look: a body without rows still needs one, taken from the table itself.
    const CellStyle plain = cell_style(body_cells.empty() ? (heading_cells.empty() ? table_element : heading_cells[0])
                                                          : body_cells[0]);
    std::vector<CellStyle> heading_styles = column_styles(heading_row, table->columns, plain);
    std::vector<CellStyle> body_styles = column_styles(first_row, table->columns, plain);

    const litehtml::position placement = table_element->get_placement();
    const bool collapse = std::string_view(table_element->get_style_property("border-collapse", true, "separate")) == "collapse";
    double edge = 0, gap = 0;
    if (collapse) {
        double border = 0;
        for (const auto* styles : {&heading_styles, &body_styles})
            for (const auto& s : *styles) border = std::max({border, s.left.width, s.right.width, s.top.width, s.bottom.width});
        gap = -border;  // neighbouring cells share their border
    } else {
        const auto& cells = body_cells.empty() ? heading_cells : body_cells;
        if (!cells.empty())
            edge = cells[0]->get_placement().x - cells[0]->padding_left() - cells[0]->border_left() - placement.x;
        gap = edge;
    }
    const litehtml::css_length css_width = table_element->get_css_width();
    const double available = body->get_placement().width;
    const double table_width = css_width.is_predefined() ? available
                                                          : std::min(available, double(css_width.calc_percent(static_cast<int>(available))));

    pages.place_document(probe.document, container, 0, placement.y);
    place_table(pages, container.pango_context(), texts, *table, std::move(heading_styles), std::move(body_styles),
                TableBox{static_cast<double>(placement.x), table_width, edge, gap, css_width.is_predefined()});

    // What follows the table, as a document of its own under the same head.
    std::string after(html.substr(0, split->body_content_start));
    after.append(html.substr(split->table_end));
    const Document rest = lay_out(valid_text(after), container, context, width);
    if (rest.document) {
        if (auto rest_body = first_element(rest.document->root(), "body"); rest_body && rest_body->get_children_count() > 0)
            pages.place_document(rest.document, container, rest_body->get_placement().y, rest.height);
    }
    return true;
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Result<std::string> render_pdf(std::string_view html, double width_mm, double height_mm) {
    const int content_width = static_cast<int>((width_mm - 2 * kMarginMm) * kPxPerMm);
    const int content_height = static_cast<int>((height_mm - 2 * kMarginMm) * kPxPerMm);
    if (content_width <= 0 || content_height <= 0) return fail("page too small for its margins");

    std::string pdf;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &pdf, width_mm * kPtPerMm, height_mm * kPtPerMm));
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), kPtPerPx, kPtPerPx);

    PdfContainer container(content_width, content_height);
    litehtml::context context;
    context.load_master_stylesheet(master_style_sheet());
    Pages pages(cr.get(), content_width, content_height, kMarginMm * kPxPerMm);
    if (!render_with_table(html, pages, container, context, content_width)) {
        const Document whole = lay_out(valid_text(html), container, context, content_width);
        if (!whole.document) return fail("the HTML text could not be read");
        pages.place_document(whole.document, container, 0, whole.height);
    }
    pages.finish();
    if (auto r = pdf::finish_drawing(cr.get(), surface.get()); !r) return r.error();
    return pdf;
}

namespace pdf {

Result<void> finish_drawing(cairo_t* cr, cairo_surface_t* surface) {
    // The context keeps its first error and ignores every call after it, without telling the
    // surface: a page could come out blank and the surface still report success.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_surface_finish(surface);
    const cairo_status_t written = cairo_surface_status(surface);
    if (drawn != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(drawn));
    if (written != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(written));
    return {};
}

}  // namespace pdf

}  // namespace tovalin::commands::reports
