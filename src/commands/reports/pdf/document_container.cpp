// The litehtml callbacks of document_container.hpp, and the master style sheet.
#include "commands/reports/pdf/document_container.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "commands/reports/pdf/html_text.hpp"

namespace tovalin::commands::reports::pdf {

namespace {

// litehtml ships no default stylesheet; this is the part of a browser's that reports use.
// Row groups are plain row groups: 0.6 mishandles `table-header-group`.
constexpr const char* kMasterCss = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, h1, h2, h3, h4, h5, h6, ol, p, ul, center,
hr, pre, header, footer, section, article, nav, aside, main, figure, figcaption { display: block; }
head, style, script, title, meta, link, base, template, noscript { display: none; }
html { color: black; }
body { margin: 8px; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
p, blockquote, dl, ul, ol, figure { margin: 1em 0; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
ul, ol { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
li { display: list-item; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; margin: 1em 0; }
hr { border: 1px inset; margin: 0.5em auto; }
a { color: #0000ee; text-decoration: underline; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead, tbody, tfoot { display: table-row-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
)css";

// Enough for the repeated words of a report, little memory (a few KB a word).
constexpr std::size_t kDrawnWordsPerFont = 4096;

}  // namespace

const char* master_style_sheet() { return kMasterCss; }

// Sets up the one Pango context from which the font metrics and layouts below are made, so that
// measuring and drawing agree. The context is created from the font map, so font_map_ must stay
// declared before context_: members are initialised in order of declaration.
PdfContainer::PdfContainer(int page_width_px, int page_height_px)
    : font_map_(pango_cairo_font_map_new()),
      context_(pango_font_map_create_context(font_map_.get())),
      page_width_(page_width_px),
      page_height_(page_height_px) {
    // Unhinted, unrounded metrics: the same widths whatever the output scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_.get(), options);
    // The context holds its own copy of the options, so they can be freed here.
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_.get(), FALSE);
    pango_context_set_language(context_.get(), pango_language_from_string("fr"));
}

// Returns a handle that is the address of a Font. The same family, size, weight, style and
// decoration give the same handle again, and with it the widths and layouts already kept for that
// font.
litehtml::uint_ptr PdfContainer::create_font(const litehtml::tchar_t* face_name, int size, int weight,
                                             litehtml::font_style italic, unsigned int decoration,
                                             litehtml::font_metrics* fm) {
    // Quotes are dropped because Pango takes a bare comma-separated list: "DejaVu Sans", Arial
    // becomes DejaVu Sans, Arial. A null name leaves the list empty, and sans-serif is used below.
    std::string families;
    for (const char* c = face_name; c && *c; ++c)
        if (*c != '"' && *c != '\'') families += *c;
    // The separator keeps neighbouring numbers apart: without it, size 12 with weight 400 would
    // read like size 1 with weight 2400. Decoration is part of the key because draw_text reads it
    // from the Font.
    const std::string key = families + '\x1f' + std::to_string(size) + '\x1f' + std::to_string(weight) + '\x1f' +
                            std::to_string(italic) + '\x1f' + std::to_string(decoration);
    auto found = fonts_by_key_.find(key);
    if (found != fonts_by_key_.end()) {
        if (fm) *fm = found->second->metrics;
        return reinterpret_cast<litehtml::uint_ptr>(found->second);
    }
    auto font = std::make_unique<Font>();
    font->description.reset(pango_font_description_new());
    pango_font_description_set_family(font->description.get(), families.empty() ? "sans-serif" : families.c_str());
    // An absolute size is in device units, so no points-to-pixels scaling is applied: 16 px is
    // passed as 16 * 1024 = 16384.
    pango_font_description_set_absolute_size(font->description.get(), size * PANGO_SCALE);
    // CSS and Pango number weights alike (400 normal, 700 bold), so a cast is enough.
    pango_font_description_set_weight(font->description.get(), static_cast<PangoWeight>(weight));
    pango_font_description_set_style(font->description.get(),
                                     italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // A working layout whose text is replaced at each use: by the measurements below, by
    // text_width, and by drawn_layout once it keeps no more layouts.
    font->layout.reset(pango_layout_new(context_.get()));
    pango_layout_set_font_description(font->layout.get(), font->description.get());
    font->decoration = decoration;

    PangoFontMetrics* metrics = pango_context_get_metrics(context_.get(), font->description.get(), nullptr);
    const int ascent = pango_font_metrics_get_ascent(metrics);
    const int descent = pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    font->metrics.ascent = static_cast<int>(std::lround(pango_units_to_double(ascent)));
    font->metrics.descent = static_cast<int>(std::lround(pango_units_to_double(descent)));
    // The sum of the rounded parts, not the rounded sum, so that ascent and descent fill the line
    // box exactly: 14.6 and 3.7 give 15 + 4 = 19, where 18.3 would round to 18.
    font->metrics.height = font->metrics.ascent + font->metrics.descent;
    // The x-height is the inked height of a real "x", held to at least one pixel for tiny sizes.
    pango_layout_set_text(font->layout.get(), "x", 1);
    PangoRectangle ink;
    pango_layout_get_extents(font->layout.get(), &ink, nullptr);
    font->metrics.x_height = std::max(1, static_cast<int>(std::lround(pango_units_to_double(ink.height))));
    font->metrics.draw_spaces = false;  // spaces are gaps between words: half the draw calls
    font->baseline_in_layout = pango_layout_get_baseline(font->layout.get());
    if (fm) *fm = font->metrics;

    // Taken before the move below empties the unique_ptr. fonts_ owns the Font, while the map and
    // litehtml hold only its address, so an entry must not be dropped while its handle is in use.
    Font* handle = font.get();
    fonts_by_key_.emplace(key, handle);
    fonts_.push_back(std::move(font));
    return reinterpret_cast<litehtml::uint_ptr>(handle);
}

// Each distinct text is shaped once per font. The width is rounded up, so 30.2 gives 31 and the
// box is not narrower than the text.
int PdfContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) {
    Font& font = *reinterpret_cast<Font*>(handle);
    auto [it, added] = font.widths.try_emplace(text, 0);
    if (added) {
        const std::string drawable = valid_text(text);
        pango_layout_set_text(font.layout.get(), drawable.data(), static_cast<int>(drawable.size()));
        PangoRectangle logical;
        pango_layout_get_extents(font.layout.get(), nullptr, &logical);
        it->second = static_cast<int>(std::ceil(pango_units_to_double(logical.width)));
    }
    return it->second;
}

void PdfContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                             litehtml::web_color color, const litehtml::position& pos) {
    // While lines are being recorded, a drawing pass only collects the boxes of the texts. This
    // and the other drawing callbacks then return before using hdc, so nothing is painted.
    if (recorded_lines_) {
        recorded_lines_->push_back(pos);
        return;
    }
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    Font& font = *reinterpret_cast<Font*>(handle);
    set_source(cr, rgba(color));
    // Cairo places a layout by its top, so the baseline is found from the box and the layout
    // raised by its own baseline. A box at y 100, 19 high, with descent 4 has its baseline at 115;
    // a layout baseline of 14.6 puts the top at 100.4.
    const double baseline = pos.bottom() - font.metrics.descent;
    cairo_move_to(cr, pos.x, baseline - pango_units_to_double(font.baseline_in_layout));
    // Shown before the lines are drawn: the layout may be the font's shared one, whose text a call
    // to text_width can replace.
    pango_cairo_show_layout(cr, drawn_layout(font, text));
    // A sixteenth of the line height, but at least one pixel: a height of 12 gives 1, and 32 gives
    // 2.
    const double thickness = std::max(1.0, font.metrics.height / 16.0);
    auto line = [&](double y) {
        cairo_rectangle(cr, pos.x, y, text_width(text, handle), thickness);
        cairo_fill(cr);
    };
    if (font.decoration & litehtml::font_decoration_underline) line(baseline + thickness);
    if (font.decoration & litehtml::font_decoration_linethrough) line(baseline - font.metrics.x_height / 2.0);
    if (font.decoration & litehtml::font_decoration_overline) line(pos.y);
}

// 72 points make 96 pixels: 12 pt gives 16, and 10 pt gives 13.33, rounded to 13.
int PdfContainer::pt_to_px(int pt) const { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }

void PdfContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    if (recorded_lines_) return;
    if (marker.marker_type != litehtml::list_style_type_disc && marker.marker_type != litehtml::list_style_type_square)
        return;
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    set_source(cr, rgba(marker.color));
    const auto& p = marker.pos;
    // A square fills its box; a disc is centred in it with half its width as radius, so a box 6
    // wide at x 10 gives centre 13 and radius 3.
    if (marker.marker_type == litehtml::list_style_type_square) cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    else cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
    cairo_fill(cr);
}

void PdfContainer::get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) {
    sz.width = 0;
    sz.height = 0;
}

void PdfContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    if (bg.color.alpha == 0 || recorded_lines_) return;
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    set_source(cr, rgba(bg.color));
    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    cairo_fill(cr);
}

void PdfContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                                bool) {
    if (recorded_lines_) return;
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    // A visible side is a filled rectangle in its own colour, whatever its line style. Left and
    // right are painted last, so they cover the corners shared with top and bottom.
    auto side = [&](const litehtml::border& border, double x, double y, double w, double h) {
        if (border.width <= 0 || border.style == litehtml::border_style_none ||
            border.style == litehtml::border_style_hidden)
            return;
        set_source(cr, rgba(border.color));
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    };
    side(borders.top, pos.x, pos.y, pos.width, borders.top.width);
    // Measured back from the edge so that the side stays inside the box: with y 100, height 50 and
    // width 2 it covers 148 to 150.
    side(borders.bottom, pos.x, pos.bottom() - borders.bottom.width, pos.width, borders.bottom.width);
    side(borders.left, pos.x, pos.y, borders.left.width, pos.height);
    side(borders.right, pos.right() - borders.right.width, pos.y, borders.right.width, pos.height);
}

void PdfContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    // GLib's case functions know UTF-8, so é becomes É, and return a new string to be freed here.
    // Other transforms leave the pointer null and the text unchanged.
    gchar* changed = nullptr;
    if (tt == litehtml::text_transform_uppercase) changed = g_utf8_strup(text.c_str(), -1);
    else if (tt == litehtml::text_transform_lowercase) changed = g_utf8_strdown(text.c_str(), -1);
    if (!changed) return;
    text = changed;
    g_free(changed);
}

void PdfContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
    clips_.push_back(pos);
}

void PdfContainer::del_clip() {
    // pop_back on an empty vector is undefined, so a call without a matching set_clip is ignored.
    if (!clips_.empty()) clips_.pop_back();
}

void PdfContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, page_width_, page_height_);
}

std::shared_ptr<litehtml::element> PdfContainer::create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                                const std::shared_ptr<litehtml::document>&) {
    // Null makes litehtml build its own element for the tag.
    return nullptr;
}

void PdfContainer::get_media_features(litehtml::media_features& media) const {
    // Selects the @media print rules of a report's style sheet. The resolution below matches the
    // 96 pixels an inch of pt_to_px.
    media.type = litehtml::media_type_print;
    media.width = page_width_;
    media.height = page_height_;
    media.device_width = page_width_;
    media.device_height = page_height_;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

void PdfContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "fr";
    culture = "";
}

// The layout showing `text` in `font`: a kept one, or the font's own when none may be kept.
PangoLayout* PdfContainer::drawn_layout(Font& font, const char* text) {
    if (auto found = font.drawn.find(text); found != font.drawn.end()) return found->second.get();
    PangoLayout* layout = font.layout.get();
    // Kept layouts hold their text for good, so Pango need not shape a repeated word again. Past
    // the limit the font's own layout serves, and what is returned is good only until that
    // layout's next use.
    if (font.drawn.size() < kDrawnWordsPerFont) {
        layout = pango_layout_new(context_.get());
        pango_layout_set_font_description(layout, font.description.get());
        font.drawn.emplace(text, layout);
    }
    // Plain text, never markup: the parser has already decoded character references, and may have
    // made one a character that cannot be drawn.
    const std::string drawable = valid_text(text);
    pango_layout_set_text(layout, drawable.data(), static_cast<int>(drawable.size()));
    return layout;
}

}  // namespace tovalin::commands::reports::pdf
