#include "commands/reports/pdf_renderer.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <litehtml/litehtml.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tovalin::commands::reports {

namespace {

constexpr double kPxPerMm = 96.0 / 25.4;  // layout in CSS px at 96 dpi
constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kPtPerPx = 72.0 / 96.0;
constexpr double kMarginMm = 10.0;
// litehtml builds a table's grid in time quadratic in its rows, and walks every row of a document
// for each page it draws, so a long table is laid out in slices of rows, each its own document,
// and their pages are stitched together. The first slice is larger: its columns' widths are
// imposed on the others.
constexpr std::size_t kFirstSliceRows = 400;
constexpr std::size_t kRowsPerSlice = 100;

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

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// --- fonts and drawing -------------------------------------------------------------------------

struct Font {
    std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> description;
    std::unique_ptr<PangoLayout, GObjectDeleter> layout;
    litehtml::font_metrics metrics;
    unsigned decoration = 0;
    int baseline_in_layout = 0;  // pango units from the layout's top to its first baseline
    std::unordered_map<std::string, int> widths;
    // Laid-out words kept for drawing: reports repeat most of theirs (types, names, dates), and
    // laying a word out again costs more than showing it.
    std::unordered_map<std::string, std::unique_ptr<PangoLayout, GObjectDeleter>> drawn;
};

// Enough for the repeated words of a report, little memory (a few KB a word).
constexpr std::size_t kDrawnWordsPerFont = 4096;

// The litehtml callbacks: text through pango, boxes through cairo. Loads nothing: images,
// style sheets and links are ignored, so the HTML cannot reach files or the network.
class PdfContainer final : public litehtml::document_container {
public:
    PdfContainer(int page_width_px, int page_height_px)
        : font_map_(pango_cairo_font_map_new()),
          context_(pango_font_map_create_context(font_map_.get())),
          page_width_(page_width_px),
          page_height_(page_height_px) {
        // Unhinted, unrounded metrics: the same widths whatever the output scale.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context_.get(), options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context_.get(), FALSE);
        pango_context_set_language(context_.get(), pango_language_from_string("fr"));
    }

    litehtml::uint_ptr create_font(const litehtml::tchar_t* face_name, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override {
        std::string families;
        for (const char* c = face_name; c && *c; ++c)
            if (*c != '"' && *c != '\'') families += *c;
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
        pango_font_description_set_absolute_size(font->description.get(), size * PANGO_SCALE);
        pango_font_description_set_weight(font->description.get(), static_cast<PangoWeight>(weight));
        pango_font_description_set_style(font->description.get(),
                                         italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        font->layout.reset(pango_layout_new(context_.get()));
        pango_layout_set_font_description(font->layout.get(), font->description.get());
        font->decoration = decoration;

        PangoFontMetrics* metrics = pango_context_get_metrics(context_.get(), font->description.get(), nullptr);
        const int ascent = pango_font_metrics_get_ascent(metrics);
        const int descent = pango_font_metrics_get_descent(metrics);
        pango_font_metrics_unref(metrics);
        font->metrics.ascent = static_cast<int>(std::lround(pango_units_to_double(ascent)));
        font->metrics.descent = static_cast<int>(std::lround(pango_units_to_double(descent)));
        font->metrics.height = font->metrics.ascent + font->metrics.descent;
        pango_layout_set_text(font->layout.get(), "x", 1);
        PangoRectangle ink;
        pango_layout_get_extents(font->layout.get(), &ink, nullptr);
        font->metrics.x_height = std::max(1, static_cast<int>(std::lround(pango_units_to_double(ink.height))));
        font->metrics.draw_spaces = false;  // spaces are gaps between words: half the draw calls
        font->baseline_in_layout = pango_layout_get_baseline(font->layout.get());
        if (fm) *fm = font->metrics;

        Font* handle = font.get();
        fonts_by_key_.emplace(key, handle);
        fonts_.push_back(std::move(font));
        return reinterpret_cast<litehtml::uint_ptr>(handle);
    }

    // Fonts live as long as the container, so their width caches serve every slice.
    void delete_font(litehtml::uint_ptr) override {}

    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override {
        Font& font = *reinterpret_cast<Font*>(handle);
        auto [it, added] = font.widths.try_emplace(text, 0);
        if (added) {
            pango_layout_set_text(font.layout.get(), text, -1);
            PangoRectangle logical;
            pango_layout_get_extents(font.layout.get(), nullptr, &logical);
            it->second = static_cast<int>(std::ceil(pango_units_to_double(logical.width)));
        }
        return it->second;
    }

    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                   litehtml::web_color color, const litehtml::position& pos) override {
        if (recorded_lines_) {
            recorded_lines_->push_back(pos);
            return;
        }
        cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
        Font& font = *reinterpret_cast<Font*>(handle);
        set_color(cr, color);
        const double baseline = pos.bottom() - font.metrics.descent;
        cairo_move_to(cr, pos.x, baseline - pango_units_to_double(font.baseline_in_layout));
        pango_cairo_show_layout(cr, drawn_layout(font, text));
        const double thickness = std::max(1.0, font.metrics.height / 16.0);
        auto line = [&](double y) {
            cairo_rectangle(cr, pos.x, y, text_width(text, handle), thickness);
            cairo_fill(cr);
        };
        if (font.decoration & litehtml::font_decoration_underline) line(baseline + thickness);
        if (font.decoration & litehtml::font_decoration_linethrough) line(baseline - font.metrics.x_height / 2.0);
        if (font.decoration & litehtml::font_decoration_overline) line(pos.y);
    }

    int pt_to_px(int pt) const override { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        if (recorded_lines_) return;
        if (marker.marker_type != litehtml::list_style_type_disc && marker.marker_type != litehtml::list_style_type_square)
            return;
        cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
        set_color(cr, marker.color);
        const auto& p = marker.pos;
        if (marker.marker_type == litehtml::list_style_type_square) cairo_rectangle(cr, p.x, p.y, p.width, p.height);
        else cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
        cairo_fill(cr);
    }

    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
        sz.width = 0;
        sz.height = 0;
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        if (bg.color.alpha == 0 || recorded_lines_) return;
        cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
        set_color(cr, bg.color);
        cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
        cairo_fill(cr);
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                      bool) override {
        if (recorded_lines_) return;
        cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
        auto side = [&](const litehtml::border& border, double x, double y, double w, double h) {
            if (border.width <= 0 || border.style == litehtml::border_style_none ||
                border.style == litehtml::border_style_hidden)
                return;
            set_color(cr, border.color);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        };
        side(borders.top, pos.x, pos.y, pos.width, borders.top.width);
        side(borders.bottom, pos.x, pos.bottom() - borders.bottom.width, pos.width, borders.bottom.width);
        side(borders.left, pos.x, pos.y, borders.left.width, pos.height);
        side(borders.right, pos.right() - borders.right.width, pos.y, borders.right.width, pos.height);
    }

    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}

    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        gchar* changed = nullptr;
        if (tt == litehtml::text_transform_uppercase) changed = g_utf8_strup(text.c_str(), -1);
        else if (tt == litehtml::text_transform_lowercase) changed = g_utf8_strdown(text.c_str(), -1);
        if (!changed) return;
        text = changed;
        g_free(changed);
    }

    // No style sheet is fetched.
    void import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) override { text.clear(); }

    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
        clips_.push_back(pos);
    }
    void del_clip() override {
        if (!clips_.empty()) clips_.pop_back();
    }

    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, page_width_, page_height_);
    }

    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }

    void get_media_features(litehtml::media_features& media) const override {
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

    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "fr";
        culture = "";
    }

    // While a list is given, nothing is drawn and the boxes of the text are noted in it instead:
    // a row taller than a page breaks between its lines.
    void record_lines(std::vector<litehtml::position>* lines) { recorded_lines_ = lines; }

private:
    // The layout showing `text` in `font`: a kept one, or the font's own when none may be kept.
    PangoLayout* drawn_layout(Font& font, const char* text) {
        if (auto found = font.drawn.find(text); found != font.drawn.end()) return found->second.get();
        PangoLayout* layout = font.layout.get();
        if (font.drawn.size() < kDrawnWordsPerFont) {
            layout = pango_layout_new(context_.get());
            pango_layout_set_font_description(layout, font.description.get());
            font.drawn.emplace(text, layout);
        }
        // Plain text, never markup: the parser has already decoded character references.
        pango_layout_set_text(layout, text, -1);
        return layout;
    }

    static void set_color(cairo_t* cr, const litehtml::web_color& c) {
        cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    }

    std::unique_ptr<PangoFontMap, GObjectDeleter> font_map_;
    std::unique_ptr<PangoContext, GObjectDeleter> context_;
    int page_width_;
    int page_height_;
    std::vector<std::unique_ptr<Font>> fonts_;
    std::unordered_map<std::string, Font*> fonts_by_key_;
    std::vector<litehtml::position> clips_;
    std::vector<litehtml::position>* recorded_lines_ = nullptr;
};

// --- splitting the first table into slices -------------------------------------------------------

struct Tag {
    std::size_t start;
    std::size_t end;  // one past '>'
    std::string name;  // lower case
    bool closing;
};

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
                name += ascii_lower(html_[name_end++]);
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
        return name == "style" || name == "script" || name == "title" || name == "textarea" || name == "xmp" ||
               name == "noscript" || name == "iframe" || name == "noembed" || name == "noframes";
    }

    void skip_raw_text(const std::string& name) {
        for (std::size_t i = html_.find("</", pos_); i != std::string_view::npos; i = html_.find("</", i + 2)) {
            std::size_t k = 0;
            while (k < name.size() && i + 2 + k < html_.size() && ascii_lower(html_[i + 2 + k]) == name[k]) ++k;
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

// Where the first table's rows lie in the text: enough to rebuild documents that hold the same
// head and table heading with only some of the rows.
struct TableSplit {
    std::size_t body_content_start = 0;  // after <body ...>
    std::size_t table_start = 0;          // <table ...>
    std::size_t thead_start = 0;          // <thead ...>, 0 when there is none
    std::size_t rows_start = 0;           // after <tbody ...>
    std::size_t rows_end = 0;             // </tbody>
    std::vector<std::size_t> row_starts;  // each <tr> of the tbody (the first slice starts at rows_start)
};

std::optional<TableSplit> split_first_table(std::string_view html) {
    TableSplit split;
    TagScanner tags(html);
    bool have_body = false;
    int table_depth = 0;
    bool in_tbody = false;
    while (auto tag = tags.next()) {
        if (!have_body) {
            if (tag->name == "body" && !tag->closing) {
                have_body = true;
                split.body_content_start = tag->end;
            }
            continue;
        }
        if (tag->name == "table") {
            if (tag->closing) {
                if (--table_depth == 0) return std::nullopt;  // a table without tbody
            } else if (table_depth++ == 0) {
                split.table_start = tag->start;
            }
            continue;
        }
        if (table_depth != 1) continue;
        if (tag->name == "thead" && !tag->closing && split.thead_start == 0) {
            split.thead_start = tag->start;
        } else if (tag->name == "tbody" && !tag->closing) {
            in_tbody = true;
            split.rows_start = tag->end;
        } else if (tag->name == "tr" && !tag->closing && in_tbody) {
            split.row_starts.push_back(tag->start);
        } else if (tag->name == "tbody" && tag->closing && in_tbody) {
            split.rows_end = tag->start;
            return split;
        }
    }
    return std::nullopt;
}

// The heading cells of the table's head with their widths fixed, so that every slice has the
// columns of the first one.
std::string fixed_width_heading(std::string_view table_head, const std::vector<int>& widths) {
    std::string out;
    TagScanner tags(table_head);
    std::size_t copied = 0;
    std::size_t column = 0;
    bool in_first_row = false;
    while (auto tag = tags.next()) {
        if (tag->name == "tr") {
            if (!tag->closing && !in_first_row && column == 0) in_first_row = true;
            else if (in_first_row) break;
            continue;
        }
        if (!in_first_row || tag->closing || (tag->name != "th" && tag->name != "td") || column >= widths.size())
            continue;
        const std::size_t after_name = tag->start + 1 + tag->name.size();
        out.append(table_head.substr(copied, after_name - copied));
        out += " style=\"width:" + std::to_string(widths[column++]) + "px\"";
        copied = after_name;
    }
    out.append(table_head.substr(copied));
    return out;
}

// --- rows on pages -----------------------------------------------------------------------------

struct Band {
    int top;
    int bottom;
};

void find_all(const litehtml::element::ptr& element, const char* tag, std::vector<litehtml::element::ptr>& out) {
    for (std::size_t i = 0; i < element->get_children_count(); ++i) {
        auto child = element->get_child(static_cast<int>(i));
        const char* name = child->get_tagName();
        if (name && std::strcmp(name, tag) == 0) out.push_back(child);
        else find_all(child, tag, out);
    }
}

litehtml::element::ptr first_element(const litehtml::element::ptr& element, const char* tag) {
    for (std::size_t i = 0; i < element->get_children_count(); ++i) {
        auto child = element->get_child(static_cast<int>(i));
        const char* name = child->get_tagName();
        if (name && std::strcmp(name, tag) == 0) return child;
        if (auto found = first_element(child, tag)) return found;
    }
    return nullptr;
}

// A row's band on the document, from its cells: 0.6 leaves the rows' own boxes unset.
std::optional<Band> row_band(const litehtml::element::ptr& row) {
    std::optional<Band> band;
    for (std::size_t i = 0; i < row->get_children_count(); ++i) {
        auto cell = row->get_child(static_cast<int>(i));
        if (cell->get_display() != litehtml::display_table_cell) continue;
        const litehtml::position content = cell->get_placement();
        const int top = content.y - cell->padding_top() - cell->border_top();
        const int bottom = content.bottom() + cell->padding_bottom() + cell->border_bottom();
        if (!band) band = Band{top, bottom};
        band->top = std::min(band->top, top);
        band->bottom = std::max(band->bottom, bottom);
    }
    return band;
}

// The geometry of a laid-out document that pagination needs.
struct Layout {
    int height = 0;  // where the content ends
    std::optional<Band> heading;  // the first row of the table's head
    std::vector<Band> rows;       // the rows of its bodies
    std::vector<int> column_widths;
};

Layout measure(const litehtml::document::ptr& document) {
    Layout layout;
    layout.height = document->height();
    // What follows the body's content is only its margin: no page is started for it.
    if (auto body = first_element(document->root(), "body")) layout.height = std::min(layout.height, body->get_placement().bottom());
    auto table = first_element(document->root(), "table");
    if (!table) return layout;
    if (auto head = first_element(table, "thead")) {
        if (auto row = first_element(head, "tr")) {
            layout.heading = row_band(row);
            for (std::size_t i = 0; i < row->get_children_count(); ++i) {
                auto cell = row->get_child(static_cast<int>(i));
                // A column's css width counts its cells' padding and borders in 0.6.
                if (cell->get_display() == litehtml::display_table_cell)
                    layout.column_widths.push_back(cell->get_placement().width + cell->get_paddings().width() +
                                                   cell->get_borders().width());
            }
        }
    }
    std::vector<litehtml::element::ptr> bodies;
    find_all(table, "tbody", bodies);
    for (const auto& body : bodies) {
        for (std::size_t i = 0; i < body->get_children_count(); ++i) {
            auto row = body->get_child(static_cast<int>(i));
            if (row->get_display() != litehtml::display_table_row) continue;
            if (auto band = row_band(row)) layout.rows.push_back(*band);
        }
    }
    return layout;
}

// Places bands of successive documents on pages and draws them. A row goes whole onto the page
// that has room for it (a row taller than a page is cut at page ends); each page after the
// first starts with the table's heading row.
class Pager {
public:
    Pager(cairo_t* cr, int page_width_px, int page_height_px, double margin_px)
        : cr_(cr), width_(page_width_px), height_(page_height_px), margin_(margin_px) {}

    // Lays one slice document on the pages: `first` slices start with what precedes their table,
    // `last` ones end with what follows it. `container` is the one the document was made with.
    void place(const litehtml::document::ptr& document, PdfContainer& container, const Layout& layout, bool first,
               bool last) {
        document_ = &document;
        container_ = &container;
        layout_ = &layout;
        if (layout.rows.empty()) {
            place_block(0, layout.height);
            return;
        }
        const int rows_top = layout.rows.front().top;
        // Heading to first row: -1 under collapsed borders, the spacing otherwise.
        gap_ = layout.heading ? rows_top - layout.heading->bottom : 0;
        if (first) place_block(0, rows_top, /*keep_with_next=*/layout.rows.front().bottom - rows_top);
        // A slice continues the previous one's rows as if they were one table.
        else if (previous_bottom_) previous_src_bottom_ = rows_top - gap_;
        for (const Band& row : layout.rows) place_row(row);
        if (last) place_block(layout.rows.back().bottom, layout.height);
        flush();
    }

    void finish() {
        flush();
        if (page_started_ || pages_ == 0) cairo_show_page(cr_);
    }

private:
    // A stretch of the document with no rows in it, cut at page ends.
    void place_block(int top, int bottom, int keep_with_next = 0) {
        flush();
        if (bottom <= top) return;
        if (cursor_ > 0 && cursor_ + (bottom - top) + keep_with_next > height_) new_page(false);
        while (top < bottom) {
            const int room = height_ - cursor_;
            const int part = std::min(bottom - top, room);
            draw(top, top + part, cursor_);
            cursor_ += part;
            top += part;
            if (top < bottom) new_page(false);
        }
        previous_bottom_.reset();
    }

    void place_row(const Band& row) {
        const int height = row.bottom - row.top;
        int at = previous_bottom_ ? *previous_bottom_ + (row.top - previous_src_bottom_) : cursor_;
        if (at + height > height_ && !page_is_empty()) {
            new_page(true);
            at = cursor_;
        }
        if (at + height > height_) {
            // Taller than a page: cut it between lines of text.
            flush();
            int top = row.top;
            while (top < row.bottom) {
                const int page_end = top + std::min(row.bottom - top, std::max(1, height_ - at));
                const int part = (page_end == row.bottom ? page_end : break_between_lines(top, page_end)) - top;
                draw(top, top + part, at);
                top += part;
                if (top < row.bottom) {
                    new_page(true);
                    at = cursor_;
                } else {
                    cursor_ = at + part;
                }
            }
            previous_bottom_ = cursor_;
            previous_src_bottom_ = row.bottom;
            rows_on_page_++;
            return;
        }
        if (run_ && run_->document == document_ && run_->offset == at - row.top) {
            run_->bottom = row.bottom;
        } else {
            flush();
            run_ = Run{document_, row.top, row.bottom, at - row.top};
        }
        cursor_ = at + height;
        previous_bottom_ = cursor_;
        previous_src_bottom_ = row.bottom;
        rows_on_page_++;
    }

    bool page_is_empty() const { return rows_on_page_ == 0; }

    // The lowest point above `limit` that no line of text crosses, found by a drawing that only
    // notes where the text is; `limit` itself when a single line is taller than the room.
    int break_between_lines(int top, int limit) {
        std::vector<litehtml::position> lines;
        container_->record_lines(&lines);
        const litehtml::position band(-static_cast<int>(margin_), top, width_ + 2 * static_cast<int>(margin_), limit - top);
        (*document_)->draw(reinterpret_cast<litehtml::uint_ptr>(cr_), 0, 0, &band);
        container_->record_lines(nullptr);
        int cut = limit;
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto& line : lines) {
                if (line.top() < cut && line.bottom() > cut) {
                    cut = line.top();
                    moved = true;
                }
            }
        }
        return cut > top ? cut : limit;
    }

    void new_page(bool with_heading) {
        flush();
        cairo_show_page(cr_);
        ++pages_;
        page_started_ = false;
        cursor_ = 0;
        rows_on_page_ = 0;
        previous_bottom_.reset();
        if (with_heading && layout_->heading) {
            const Band& heading = *layout_->heading;
            draw(heading.top, heading.bottom, 0);
            cursor_ = heading.bottom - heading.top + gap_;
        }
    }

    void flush() {
        if (!run_) return;
        const Run run = *run_;
        run_.reset();
        draw_from(*run.document, run.top, run.bottom, run.top + run.offset);
    }

    void draw(int top, int bottom, int page_y) { draw_from(*document_, top, bottom, page_y); }

    // Draws the band [top, bottom) of a document at `page_y` of the current page.
    void draw_from(const litehtml::document::ptr& document, int top, int bottom, int page_y) {
        if (!page_started_) {
            // A white page, invisible on paper and screen: when the page is shown, cairo unions the
            // box of every drawing into the page's drawn region, which then stays one rectangle
            // instead of growing to thousands of them (a tenth of the time of a long report).
            cairo_save(cr_);
            cairo_set_source_rgb(cr_, 1, 1, 1);
            cairo_paint(cr_);
            cairo_restore(cr_);
        }
        page_started_ = true;
        cairo_save(cr_);
        cairo_translate(cr_, margin_, margin_ + page_y - top);
        cairo_rectangle(cr_, -margin_, top, width_ + 2 * margin_, bottom - top);
        cairo_clip(cr_);
        // The clip only hides: litehtml must also skip what lies outside, or every page would carry
        // the text of its neighbours. Its test is inclusive, hence the 1 px shrink.
        const litehtml::position cull(-static_cast<int>(margin_), top + 1, width_ + 2 * static_cast<int>(margin_),
                                      std::max(0, bottom - top - 2));
        document->draw(reinterpret_cast<litehtml::uint_ptr>(cr_), 0, 0, &cull);
        cairo_restore(cr_);
    }

    struct Run {
        const litehtml::document::ptr* document;
        int top;
        int bottom;
        int offset;  // page y minus document y
    };

    cairo_t* cr_;
    int width_;
    int height_;
    double margin_;
    const litehtml::document::ptr* document_ = nullptr;
    PdfContainer* container_ = nullptr;
    const Layout* layout_ = nullptr;
    int gap_ = 0;
    int cursor_ = 0;
    int rows_on_page_ = 0;
    int pages_ = 0;
    bool page_started_ = false;
    std::optional<int> previous_bottom_;
    int previous_src_bottom_ = 0;
    std::optional<Run> run_;
};

// A container and the context of its documents: what lays out one slice at a time.
struct Typesetter {
    struct Slice {
        litehtml::document::ptr document;
        Layout layout;
    };

    Typesetter(int page_width_px, int page_height_px) : width(page_width_px), container(page_width_px, page_height_px) {
        context.load_master_stylesheet(kMasterCss);
    }

    Slice lay_out(const std::string& text) {
        Slice slice{litehtml::document::createFromUTF8(text.c_str(), &container, &context), {}};
        if (slice.document) {
            slice.document->render(width);
            slice.layout = measure(slice.document);
        }
        return slice;
    }

    int width;
    PdfContainer container;
    litehtml::context context;
};

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Result<std::string> render_pdf(std::string_view html_view, double width_mm, double height_mm) {
    const int content_width = static_cast<int>((width_mm - 2 * kMarginMm) * kPxPerMm);
    const int content_height = static_cast<int>((height_mm - 2 * kMarginMm) * kPxPerMm);
    if (content_width <= 0 || content_height <= 0) return fail("page too small for its margins");

    std::string pdf;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &pdf, width_mm * kPtPerMm, height_mm * kPtPerMm));
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), kPtPerPx, kPtPerPx);

    // Two typesetters take turns, so that the next slice is laid out on another thread while this
    // one is drawn: each is used by one thread at a time, and its fonts measure as the other's do.
    std::array<Typesetter, 2> typesetters{Typesetter(content_width, content_height),
                                          Typesetter(content_width, content_height)};
    Pager pager(cr.get(), content_width, content_height, kMarginMm * kPxPerMm);

    const std::string html(html_view);
    const auto split = split_first_table(html);
    if (!split || split->row_starts.size() <= kFirstSliceRows) {
        auto slice = typesetters[0].lay_out(html);
        if (!slice.document) return fail("the HTML text could not be read");
        pager.place(slice.document, typesetters[0].container, slice.layout, true, true);
    } else {
        const std::string_view text(html);
        const std::size_t count = split->row_starts.size();
        const std::string_view table_head = text.substr(split->table_start, split->rows_start - split->table_start);
        const std::string_view closing = "</tbody></table></body></html>";
        std::string later_head;
        // The HTML of the slice of rows [first, end).
        auto slice_text = [&](std::size_t first, std::size_t end) {
            const std::size_t from = first == 0 ? split->rows_start : split->row_starts[first];
            const std::size_t to = end == count ? split->rows_end : split->row_starts[end];
            std::string slice;
            if (first == 0) slice.append(text.substr(0, split->rows_start));
            else slice.append(later_head);
            slice.append(text.substr(from, to - from));
            if (end == count) slice.append(text.substr(split->rows_end));
            else slice.append(closing);
            return slice;
        };

        // The first slice fixes the columns of the others, so it is laid out before them.
        std::size_t end = std::min(count, kFirstSliceRows);
        Typesetter::Slice current = typesetters[0].lay_out(slice_text(0, end));
        if (!current.document) return fail("the HTML text could not be read");
        later_head = std::string(text.substr(0, split->body_content_start)) +
                     (split->thead_start ? fixed_width_heading(table_head, current.layout.column_widths)
                                         : std::string(table_head));
        for (std::size_t first = 0, turn = 0;; turn ^= 1) {
            // Without a thread to spare, the next slice is laid out when it is needed.
            constexpr auto kPolicy = std::launch::async | std::launch::deferred;
            std::future<Typesetter::Slice> next;
            const std::size_t next_end = std::min(count, end + kRowsPerSlice);
            if (end < count) {
                next = std::async(kPolicy,
                                  [&typesetter = typesetters[turn ^ 1], html = slice_text(end, next_end)] {
                                      return typesetter.lay_out(html);
                                  });
            }
            pager.place(current.document, typesetters[turn].container, current.layout, first == 0, end == count);
            if (end == count) break;
            // Drawn: the typesetter may now serve the slice after next.
            current = next.get();
            if (!current.document) return fail("the HTML text could not be read");
            first = end;
            end = next_end;
        }
    }
    pager.finish();
    cr.reset();
    cairo_surface_finish(surface.get());
    if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        return fail(cairo_status_to_string(status));
    return pdf;
}

}  // namespace tovalin::commands::reports
