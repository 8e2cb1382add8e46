#include "commands/reports/pdf_renderer.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <litehtml/litehtml.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tovalin::commands::reports {

namespace {

constexpr double kPxPerMm = 96.0 / 25.4;  // layout in CSS px at 96 dpi
constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kPtPerPx = 72.0 / 96.0;
constexpr double kMarginMm = 10.0;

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

    // Fonts live as long as the container, so their width caches serve every document it lays out.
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

    PangoContext* pango_context() const { return context_.get(); }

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

// --- reading the HTML text ---------------------------------------------------------------------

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
        if (name.size() < 3 || !std::strchr("stxni", name[0])) return false;  // most tags, at once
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

// --- the text of cells -------------------------------------------------------------------------

void append_utf8(std::string& out, gunichar c) {
    char bytes[6];
    out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

// The bytes as valid UTF-8 without NUL: pango and litehtml take neither invalid sequences nor
// NUL bytes (litehtml reads a C string and would end the document there). Each such byte becomes
// U+FFFD, so that a stray byte shows instead of hiding what follows it.
std::string valid_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const char* end = nullptr;
        g_utf8_validate_len(bytes.data(), bytes.size(), &end);
        const std::size_t valid = static_cast<std::size_t>(end - bytes.data());
        out.append(bytes.substr(0, valid));
        if (valid == bytes.size()) break;
        append_utf8(out, 0xFFFD);
        bytes.remove_prefix(valid + 1);
    }
    return out;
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

// --- the first table of the body, read from the text ---------------------------------------------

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

// The cells of a table: texts of rows of plain cells.
struct TableText {
    std::vector<std::uint32_t> heading;     // the head's one row, may be empty
    std::vector<std::uint32_t> cells;       // the body's cells, row after row
    std::vector<std::uint32_t> row_starts;  // where each body row begins in `cells`, then the end
    std::size_t first_row_end = 0;          // in the text: where the body's first row ends
    std::size_t columns = 0;
};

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

// --- the table's look, from the style sheet ------------------------------------------------------

litehtml::element::ptr first_element(const litehtml::element::ptr& element, const char* tag) {
    for (std::size_t i = 0; i < element->get_children_count(); ++i) {
        auto child = element->get_child(static_cast<int>(i));
        const char* name = child->get_tagName();
        if (name && std::strcmp(name, tag) == 0) return child;
        if (auto found = first_element(child, tag)) return found;
    }
    return nullptr;
}

std::vector<litehtml::element::ptr> cells_of(const litehtml::element::ptr& row) {
    std::vector<litehtml::element::ptr> cells;
    if (!row) return cells;
    for (std::size_t i = 0; i < row->get_children_count(); ++i) {
        auto cell = row->get_child(static_cast<int>(i));
        if (cell->get_display() == litehtml::display_table_cell) cells.push_back(cell);
    }
    return cells;
}

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

Rgba rgba(const litehtml::web_color& c) { return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0}; }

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

CellStyle cell_style(const litehtml::element::ptr& cell) {
    CellStyle style;
    style.font = reinterpret_cast<Font*>(cell->get_font());
    style.color = rgba(cell->get_color("color", true, litehtml::web_color(0, 0, 0)));
    if (const litehtml::background* bg = cell->get_background(true)) style.background = rgba(bg->m_color);
    const litehtml::margins padding = cell->get_paddings();
    style.padding_left = padding.left;
    style.padding_right = padding.right;
    style.padding_top = padding.top;
    style.padding_bottom = padding.bottom;
    const litehtml::margins borders = cell->get_borders();
    style.left = {static_cast<double>(borders.left), rgba(cell->get_color("border-left-color", false))};
    style.right = {static_cast<double>(borders.right), rgba(cell->get_color("border-right-color", false))};
    style.top = {static_cast<double>(borders.top), rgba(cell->get_color("border-top-color", false))};
    style.bottom = {static_cast<double>(borders.bottom), rgba(cell->get_color("border-bottom-color", false))};
    const char* align = cell->get_style_property("text-align", true, "left");
    const std::string_view a = align ? align : "left";
    if (a == "center") style.align = PANGO_ALIGN_CENTER;
    else if (a == "right" || a == "end") style.align = PANGO_ALIGN_RIGHT;
    style.valign = cell->get_vertical_align();
    return style;
}

// A column's style for each of its cells; a row shorter than the others keeps the last one's.
std::vector<CellStyle> column_styles(const litehtml::element::ptr& row, std::size_t columns, const CellStyle& fallback) {
    std::vector<CellStyle> styles;
    for (const auto& cell : cells_of(row)) styles.push_back(cell_style(cell));
    if (styles.empty()) styles.push_back(fallback);
    styles.resize(std::max(columns, styles.size()), styles.back());
    return styles;
}

// --- pages -------------------------------------------------------------------------------------

// Rectangles of one colour gathered over a page and filled at its end as one path, touching ones
// merged: a table's borders are thousands of them, and a fill each would slow cairo down.
class Rules {
public:
    void add(const Rgba& color, double x, double y, double w, double h) {
        if (w <= 0 || h <= 0 || color.a <= 0) return;
        // A horizontal piece continues the previous one of its line, a vertical one the previous
        // one of its column.
        auto& pieces = by_color(color);
        const bool horizontal = w >= h;
        const Key key{horizontal, horizontal ? y : x, horizontal ? h : w};
        auto [it, added] = pieces.open.try_emplace(key, Piece{horizontal ? x : y, horizontal ? x + w : y + h});
        if (added) return;
        Piece& piece = it->second;
        const double from = horizontal ? x : y;
        const double to = horizontal ? x + w : y + h;
        if (from <= piece.to + 0.01 && to >= piece.from - 0.01) {
            piece.from = std::min(piece.from, from);
            piece.to = std::max(piece.to, to);
        } else {
            pieces.done.push_back({key, piece});
            piece = Piece{from, to};
        }
    }

    void fill(cairo_t* cr) {
        for (auto& [color, pieces] : colors_) {
            for (const auto& [key, piece] : pieces.open) pieces.done.push_back({key, piece});
            for (const auto& [key, piece] : pieces.done) {
                if (key.horizontal) cairo_rectangle(cr, piece.from, key.at, piece.to - piece.from, key.thickness);
                else cairo_rectangle(cr, key.at, piece.from, key.thickness, piece.to - piece.from);
            }
            cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
            cairo_fill(cr);
        }
        colors_.clear();
    }

private:
    struct Key {
        bool horizontal;
        double at;
        double thickness;
        bool operator<(const Key& o) const { return std::tie(horizontal, at, thickness) < std::tie(o.horizontal, o.at, o.thickness); }
    };
    struct Piece {
        double from;
        double to;
    };
    struct Pieces {
        std::map<Key, Piece> open;
        std::vector<std::pair<Key, Piece>> done;
    };
    Pieces& by_color(const Rgba& color) {
        for (auto& [c, pieces] : colors_)
            if (c == color) return pieces;
        colors_.emplace_back(color, Pieces{});
        return colors_.back().second;
    }
    std::vector<std::pair<Rgba, Pieces>> colors_;
};

// Glyphs gathered over a page, one batch per font and colour, shown at the page's end by one call
// each: cairo's PDF surface records, replays and writes every call it gets, and a call per cell
// would cost most of a long report's time. The text and its clusters go along, so that the PDF's
// text can be searched and copied.
class Glyphs {
public:
    struct Batch {
        std::vector<cairo_glyph_t> glyphs;
        std::string text;
        std::vector<cairo_text_cluster_t> clusters;
    };

    Batch& batch(cairo_scaled_font_t* font, const Rgba& color) {
        for (auto& [key, batch] : batches_)
            if (key.first == font && key.second == color) return batch;
        batches_.push_back({{font, color}, Batch{}});
        return batches_.back().second;
    }

    void show(cairo_t* cr) {
        for (auto& [key, batch] : batches_) {
            cairo_set_scaled_font(cr, key.first);
            cairo_set_source_rgba(cr, key.second.r, key.second.g, key.second.b, key.second.a);
            cairo_show_text_glyphs(cr, batch.text.data(), static_cast<int>(batch.text.size()), batch.glyphs.data(),
                                   static_cast<int>(batch.glyphs.size()), batch.clusters.data(),
                                   static_cast<int>(batch.clusters.size()), cairo_text_cluster_flags_t(0));
        }
        batches_.clear();
    }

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
    void fill(const Rgba& color, double x, double y, double w, double h) {
        cairo_t* cr = page();
        cairo_save(cr);
        cairo_translate(cr, margin_, margin_);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        cairo_restore(cr);
    }

    // The current page, begun if needed, with the origin at its content area's top left.
    cairo_t* page() {
        if (!started_) {
            // A white page, invisible on paper and screen: when the page is shown, cairo unions the
            // box of every drawing into the page's drawn region, which then stays one rectangle
            // instead of growing to thousands of them.
            cairo_save(cr_);
            cairo_set_source_rgb(cr_, 1, 1, 1);
            cairo_paint(cr_);
            cairo_restore(cr_);
            started_ = true;
        }
        return cr_;
    }

    void next_page() {
        page();
        end_page();
    }

    void finish() {
        if (started_ || pages_ == 0) next_page();
    }

    // Draws the band [top, bottom) of a document at `at` on the current page.
    void draw_document(const litehtml::document::ptr& document, double top, double bottom, double at) {
        cairo_t* cr = page();
        flush();  // what the table put on the page comes first, as it does on the page
        cairo_save(cr);
        cairo_translate(cr, margin_, margin_ + at - top);
        cairo_rectangle(cr, -margin_, top, width_ + 2 * margin_, bottom - top);
        cairo_clip(cr);
        // The clip only hides: litehtml must also skip what lies outside, or every page would carry
        // the text of its neighbours. Its test is inclusive, hence the 1 px shrink.
        const litehtml::position cull(-static_cast<int>(margin_), static_cast<int>(top) + 1,
                                      static_cast<int>(width_ + 2 * margin_),
                                      std::max(0, static_cast<int>(bottom - top) - 2));
        document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &cull);
        cairo_restore(cr);
    }

    // A stretch of a document, from `top` to `bottom`, on as many pages as it takes; each page
    // ends between lines of text.
    void place_document(const litehtml::document::ptr& document, PdfContainer& container, int top, int bottom) {
        if (bottom <= top) return;
        if (cursor_ > 0 && cursor_ + (bottom - top) > height_) next_page();
        while (top < bottom) {
            const int limit = top + std::min(bottom - top, std::max(1, static_cast<int>(height_ - cursor_)));
            const int cut = limit == bottom ? bottom : break_between_lines(document, container, top, limit);
            draw_document(document, top, cut, cursor_);
            cursor_ += cut - top;
            top = cut;
            if (top < bottom) next_page();
        }
    }

private:
    // Draws the page's gathered rules and glyphs.
    void flush() {
        cairo_save(cr_);
        cairo_translate(cr_, margin_, margin_);
        rules_.fill(cr_);
        glyphs_.show(cr_);
        cairo_restore(cr_);
    }

    void end_page() {
        flush();
        cairo_show_page(cr_);
        ++pages_;
        started_ = false;
        cursor_ = 0;
    }

    // The lowest point above `limit` that no line of text crosses, found by a drawing that only
    // notes where the text is; `limit` itself when a single line is taller than the room.
    int break_between_lines(const litehtml::document::ptr& document, PdfContainer& container, int top, int limit) {
        std::vector<litehtml::position> lines;
        container.record_lines(&lines);
        const litehtml::position band(-static_cast<int>(margin_), top, static_cast<int>(width_ + 2 * margin_), limit - top);
        document->draw(reinterpret_cast<litehtml::uint_ptr>(cr_), 0, 0, &band);
        container.record_lines(nullptr);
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

// --- the table, laid out and drawn -------------------------------------------------------------

double px(int pango_units) { return pango_units_to_double(pango_units); }

// Texts shaped once and kept as glyphs, all in a few shared arrays: a ledger's texts are many and
// short, and each is drawn from here as often as it appears.
class ShapedTexts {
public:
    struct Glyph {
        std::uint32_t index;
        float x;  // from the line's start
        float y;  // from the text's top
    };
    struct Run {
        cairo_scaled_font_t* font;
        std::uint32_t line;
        std::uint32_t first_glyph, glyphs;
        std::uint32_t first_cluster, clusters;
        std::uint32_t text_from, text_bytes;
    };
    struct Line {
        float width, top, bottom;
    };
    // One shaped text: ranges of the arrays.
    struct Text {
        std::uint32_t first_run = 0, runs = 0;
        std::uint32_t first_line = 0, lines = 0;
    };

    // What a layout's texts give: each shaped on its own lines, the widest of them (`max`) and the
    // widest piece between two places where a line may break (`min`), in px.
    struct Laid {
        Text text;
        double min = 0;
        double max = 0;
    };

    // The texts of a layout that holds several, each beginning at `starts[k]` (bytes) and
    // `char_starts[k]` (characters), one after the other separated by line feeds: laying many
    // short texts out at once costs a fraction of doing it one by one.
    std::vector<Laid> add(PangoLayout* layout, const std::vector<std::size_t>& starts,
                          const std::vector<std::size_t>& char_starts) {
        const char* bytes = pango_layout_get_text(layout);
        const std::size_t total = std::strlen(bytes);
        int attr_count = 0;
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attr_count);
        std::vector<Laid> out(starts.size());
        std::vector<double> widths;  // of each character of the current text
        std::size_t k = starts.size();
        double text_top = 0;
        auto finish = [&] {
            if (k == starts.size()) return;
            // Trailing spaces of a piece hang: they count only when more of the piece follows.
            double widest = 0, piece = 0, spaces = 0;
            for (std::size_t j = 0; j < widths.size(); ++j) {
                const std::size_t at = char_starts[k] + j;
                if (at >= static_cast<std::size_t>(attr_count)) break;
                if (j > 0 && attrs[at].is_line_break) {
                    widest = std::max(widest, piece);
                    piece = spaces = 0;
                }
                if (attrs[at].is_white) {
                    spaces += widths[j];
                } else {
                    piece += spaces + widths[j];
                    spaces = 0;
                }
            }
            out[k].min = std::min(std::max(widest, piece), out[k].max);
        };
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        PangoLayoutLine* line = nullptr;
        double line_x = 0;
        do {
            if (pango_layout_iter_get_line_readonly(iter) != line) {
                line = pango_layout_iter_get_line_readonly(iter);
                const std::size_t which = static_cast<std::size_t>(
                    std::upper_bound(starts.begin(), starts.end(), static_cast<std::size_t>(line->start_index)) -
                    starts.begin() - 1);
                int y0 = 0, y1 = 0;
                pango_layout_iter_get_line_yrange(iter, &y0, &y1);
                if (which != k) {
                    finish();
                    k = which;
                    out[k].text = Text{static_cast<std::uint32_t>(runs_.size()), 0, static_cast<std::uint32_t>(lines_.size()), 0};
                    text_top = px(y0);
                    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 1 : total;
                    widths.assign(static_cast<std::size_t>(g_utf8_strlen(bytes + starts[k], static_cast<gssize>(end - starts[k]))), 0);
                }
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(iter, nullptr, &logical);
                line_x = logical.x;
                lines_.push_back({static_cast<float>(px(logical.width)), static_cast<float>(px(y0) - text_top),
                                  static_cast<float>(px(y1) - text_top)});
                ++out[k].text.lines;
                out[k].max = std::max(out[k].max, px(logical.width));
            }
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
            if (!run) continue;  // a line's end
            PangoRectangle logical;
            pango_layout_iter_get_run_extents(iter, nullptr, &logical);
            const double baseline = px(pango_layout_iter_get_baseline(iter)) - text_top;
            add_run(run, bytes, out[k].text.lines - 1, px(logical.x - static_cast<int>(line_x)), baseline);
            ++out[k].text.runs;
            std::vector<int> logical_widths(static_cast<std::size_t>(run->item->num_chars));
            pango_glyph_item_get_logical_widths(run, bytes, logical_widths.data());
            const std::size_t first = static_cast<std::size_t>(g_utf8_pointer_to_offset(bytes + starts[k], bytes + run->item->offset));
            for (std::size_t c = 0; c < logical_widths.size() && first + c < widths.size(); ++c)
                widths[first + c] = px(logical_widths[c]);
        } while (pango_layout_iter_next_run(iter));
        pango_layout_iter_free(iter);
        finish();
        return out;
    }

    const Line& line(const Text& text, std::uint32_t i) const { return lines_[text.first_line + i]; }
    double height(const Text& text) const {
        return text.lines ? lines_[text.first_line + text.lines - 1].bottom - lines_[text.first_line].top : 0;
    }

    // Puts the lines of `text` that lie within [from, to) (from its top) into the page's batches,
    // its top left at (x, y); each line placed in `width` by `align` (0 left, 0.5 centre, 1 right).
    void draw(const Text& text, Glyphs& glyphs, const Rgba& color, double x, double y, double width, double align,
              double from, double to) const {
        for (std::uint32_t r = text.first_run; r < text.first_run + text.runs; ++r) {
            const Run& run = runs_[r];
            const Line& line = lines_[text.first_line + run.line];
            if (line.top < from - 0.01 || line.bottom > to + 0.01) continue;
            const double left = x + std::max(0.0, (width - line.width) * align);
            Glyphs::Batch& batch = glyphs.batch(run.font, color);
            for (std::uint32_t g = run.first_glyph; g < run.first_glyph + run.glyphs; ++g)
                batch.glyphs.push_back({glyphs_[g].index, left + glyphs_[g].x, y + glyphs_[g].y});
            batch.clusters.insert(batch.clusters.end(), clusters_.begin() + run.first_cluster,
                                  clusters_.begin() + run.first_cluster + run.clusters);
            batch.text.append(text_, run.text_from, run.text_bytes);
        }
    }

private:
    void add_run(PangoLayoutRun* run, const char* bytes, std::uint32_t line, double x, double baseline) {
        const PangoItem* item = run->item;
        const PangoGlyphString* string = run->glyphs;
        Run out{pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item->analysis.font)),
                line,
                static_cast<std::uint32_t>(glyphs_.size()),
                0,
                static_cast<std::uint32_t>(clusters_.size()),
                0,
                static_cast<std::uint32_t>(text_.size()),
                static_cast<std::uint32_t>(item->length)};
        text_.append(bytes + item->offset, static_cast<std::size_t>(item->length));
        const bool forward = (item->analysis.level & 1) == 0;
        if (forward && string->num_glyphs > 0 && string->log_clusters[0] > 0)
            clusters_.push_back({string->log_clusters[0], 0});
        int cluster_glyphs = 0;
        for (int i = 0; i < string->num_glyphs; ++i) {
            const PangoGlyphInfo& info = string->glyphs[i];
            // Empty glyphs (line separators) and missing ones show nothing.
            if (info.glyph != PANGO_GLYPH_EMPTY && !(info.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) {
                glyphs_.push_back({info.glyph, static_cast<float>(x + px(info.geometry.x_offset)),
                                   static_cast<float>(baseline + px(info.geometry.y_offset))});
                ++cluster_glyphs;
            }
            x += px(info.geometry.width);
            const bool cluster_ends = i + 1 == string->num_glyphs || string->log_clusters[i + 1] != string->log_clusters[i];
            if (forward && cluster_ends) {
                const int next = i + 1 < string->num_glyphs ? string->log_clusters[i + 1] : item->length;
                clusters_.push_back({next - string->log_clusters[i], cluster_glyphs});
                cluster_glyphs = 0;
            }
        }
        // Right-to-left glyphs come in visual order: the run is one cluster.
        if (!forward) clusters_.push_back({item->length, cluster_glyphs});
        out.glyphs = static_cast<std::uint32_t>(glyphs_.size()) - out.first_glyph;
        out.clusters = static_cast<std::uint32_t>(clusters_.size()) - out.first_cluster;
        // A cluster of no bytes and no glyphs is not allowed.
        clusters_.erase(std::remove_if(clusters_.begin() + out.first_cluster, clusters_.end(),
                                       [](const cairo_text_cluster_t& c) { return c.num_bytes == 0 && c.num_glyphs == 0; }),
                        clusters_.end());
        out.clusters = static_cast<std::uint32_t>(clusters_.size()) - out.first_cluster;
        runs_.push_back(out);
    }

    std::vector<Glyph> glyphs_;
    std::vector<cairo_text_cluster_t> clusters_;
    std::string text_;
    std::vector<Run> runs_;
    std::vector<Line> lines_;
};

// A text in a font: `max` its width on one line (the widest of its lines), `min` its widest piece
// between two places where a line may break, and the text shaped on unbroken lines.
struct Measure {
    double min = 0;
    double max = 0;
    ShapedTexts::Text shaped;
};

// The report table laid out within the page's width, as a browser's automatic table layout does:
// each column gets at least its widest unbreakable word and shares out the rest by how much its
// longest line still wants. Lines break where a browser breaks them (spaces, after hyphens), and a
// word wider than its column is broken between characters, so that no text is ever cut off.
class TableLayout {
public:
    TableLayout(PangoContext* context, const Texts& texts, const TableText& table, std::vector<CellStyle> heading,
                std::vector<CellStyle> body)
        : context_(context), texts_(texts), table_(table), heading_style_(std::move(heading)), body_style_(std::move(body)) {
        PangoAttrList* attributes = pango_attr_list_new();
        // Pango would add a hyphen where it breaks a word: the page shows the text as it is.
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        attributes_.reset(attributes);
    }

    // Shares `width` (the table's border box, `edge` the spacing at its sides, `gap` between
    // cells: negative when borders collapse) out among the columns.
    void set_columns(double width, double edge, double gap, bool shrink_to_fit) {
        const std::size_t n = table_.columns;
        // Every distinct text once per font, many to a layout.
        std::unordered_map<Font*, std::vector<std::uint32_t>> to_measure;
        for (std::size_t c = 0; c < table_.heading.size(); ++c) to_measure[heading_style_[c].font].push_back(table_.heading[c]);
        for (std::size_t r = 0; r + 1 < table_.row_starts.size(); ++r)
            for (std::size_t i = table_.row_starts[r]; i < table_.row_starts[r + 1]; ++i)
                to_measure[body_style_[i - table_.row_starts[r]].font].push_back(table_.cells[i]);
        for (auto& [font, ids] : to_measure) measure_all(font, ids);

        std::vector<double> min(n, 0), max(n, 0);
        auto take = [&](const std::vector<std::uint32_t>& row, std::size_t first, std::size_t end,
                        const std::vector<CellStyle>& styles) {
            for (std::size_t i = first; i < end; ++i) {
                const std::size_t c = i - first;
                const CellStyle& style = styles[c];
                const Measure& m = measure(style.font, row[i]);
                // A pixel to spare: the sum of a piece's characters may fall a little short of the
                // piece shaped on its own line.
                min[c] = std::max(min[c], std::ceil(m.min) + 1 + style.extra_width());
                max[c] = std::max(max[c], std::ceil(m.max) + style.extra_width());
            }
        };
        take(table_.heading, 0, table_.heading.size(), heading_style_);
        for (std::size_t r = 0; r + 1 < table_.row_starts.size(); ++r)
            take(table_.cells, table_.row_starts[r], table_.row_starts[r + 1], body_style_);
        for (std::size_t c = 0; c < n; ++c) max[c] = std::max(max[c], min[c]);

        const double spacing = 2 * edge + (n > 0 ? (n - 1) * gap : 0);
        double room = width - spacing;
        const double sum_min = std::accumulate(min.begin(), min.end(), 0.0);
        const double sum_max = std::accumulate(max.begin(), max.end(), 0.0);
        if (shrink_to_fit) room = std::min(room, sum_max);
        widths_.assign(n, 0);
        if (sum_min >= room) {
            // Not even the words fit: narrow columns keep theirs, the others share what is left
            // evenly and break their words.
            std::vector<std::size_t> order(n);
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return min[a] < min[b]; });
            double left = room;
            for (std::size_t k = 0; k < n; ++k) {
                const double share = left / static_cast<double>(n - k);
                widths_[order[k]] = std::min(min[order[k]], share);
                left -= widths_[order[k]];
            }
        } else if (sum_max >= room) {
            for (std::size_t c = 0; c < n; ++c)
                widths_[c] = min[c] + (max[c] - min[c]) * (room - sum_min) / std::max(1e-9, sum_max - sum_min);
        } else {
            for (std::size_t c = 0; c < n; ++c)
                widths_[c] = sum_max > 0 ? max[c] * room / sum_max : room / static_cast<double>(n);
        }
        // Whole pixels, so that borders fall on them; what rounding takes goes to the widest.
        double taken = 0;
        for (double& w : widths_) taken += (w = std::floor(w));
        if (n > 0) *std::max_element(widths_.begin(), widths_.end()) += std::floor(room - taken);
        lefts_.assign(n, edge);
        for (std::size_t c = 1; c < n; ++c) lefts_[c] = lefts_[c - 1] + widths_[c - 1] + gap;
    }

    std::size_t rows() const { return table_.row_starts.size() - 1; }
    bool has_heading() const { return !table_.heading.empty(); }
    double heading_height() { return row_height(table_.heading, 0, table_.heading.size(), heading_style_, true); }
    double row_height(std::size_t r) {
        return row_height(table_.cells, table_.row_starts[r], table_.row_starts[r + 1], body_style_, false);
    }

    void draw_heading(Pages& pages, double x, double y, double height) {
        draw_row(pages, table_.heading, 0, table_.heading.size(), heading_style_, true, x, y, height, 0, height);
    }
    // Draws the part [from, to) of body row `r` at `y` on the page.
    void draw_row(Pages& pages, std::size_t r, double x, double y, double height, double from, double to) {
        draw_row(pages, table_.cells, table_.row_starts[r], table_.row_starts[r + 1], body_style_, false, x, y, height,
                 from, to);
    }

    // The lowest point of body row `r` at or above `limit` (from the row's top) that no line of
    // text crosses, or `limit` when none is found below `from`.
    double break_in_row(std::size_t r, double height, double from, double limit) {
        double cut = limit;
        for (bool moved = true; moved;) {
            moved = false;
            const std::size_t first = table_.row_starts[r];
            for (std::size_t i = first; i < table_.row_starts[r + 1]; ++i) {
                const CellStyle& style = body_style_[i - first];
                const ShapedTexts::Text& text = shaped(style, i - first, false, table_.cells[i]);
                const double top = text_top(style, height, shaped_.height(text));
                for (std::uint32_t l = 0; l < text.lines; ++l) {
                    const auto& line = shaped_.line(text, l);
                    if (top + line.top < cut && top + line.bottom > cut && top + line.top > from) {
                        cut = top + line.top;
                        moved = true;
                    }
                }
            }
        }
        return cut;
    }

private:
    std::uint64_t measure_key(Font* font, std::uint32_t id) {
        return (static_cast<std::uint64_t>(font_slot(font)) << 32) | id;
    }

    const Measure& measure(Font* font, std::uint32_t id) {
        auto found = measures_.find(measure_key(font, id));
        if (found != measures_.end()) return found->second;
        measure_all(font, {id});
        return measures_.at(measure_key(font, id));
    }

    // Measures and shapes the texts in a font, many per layout.
    void measure_all(Font* font, const std::vector<std::uint32_t>& ids) {
        constexpr std::size_t kBatchBytes = 512;
        std::string joined;
        std::vector<std::size_t> starts, char_starts;
        std::vector<std::uint32_t> batch;
        std::size_t chars = 0;
        auto lay_out = [&] {
            if (batch.empty()) return;
            PangoLayout* layout = font->layout.get();
            pango_layout_set_text(layout, joined.data(), static_cast<int>(joined.size()));
            const auto laid = shaped_.add(layout, starts, char_starts);
            for (std::size_t k = 0; k < batch.size(); ++k)
                measures_[measure_key(font, batch[k])] = Measure{laid[k].min, laid[k].max, laid[k].text};
            joined.clear();
            starts.clear();
            char_starts.clear();
            batch.clear();
            chars = 0;
        };
        for (std::uint32_t id : ids) {
            if (measures_.count(measure_key(font, id))) continue;
            const std::string& text = texts_.text(id);
            if (!batch.empty()) {
                joined += '\n';
                ++chars;
            }
            starts.push_back(joined.size());
            char_starts.push_back(chars);
            joined += text;
            chars += static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
            batch.push_back(id);
            // An id may come twice in `ids`: it is measured once.
            measures_[measure_key(font, id)] = Measure{};
            if (joined.size() >= kBatchBytes) lay_out();
        }
        lay_out();
    }

    std::uint32_t font_slot(Font* font) {
        for (std::size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i] == font) return static_cast<std::uint32_t>(i);
        fonts_.push_back(font);
        return static_cast<std::uint32_t>(fonts_.size() - 1);
    }

    double content_width(const CellStyle& style, std::size_t column) const {
        return std::max(1.0, widths_[column] - style.extra_width());
    }

    // A cell's text shaped in its column: on its own lines when it fits, else broken to the
    // column's width (once per text and column).
    const ShapedTexts::Text& shaped(const CellStyle& style, std::size_t column, bool heading, std::uint32_t id) {
        const Measure& m = measure(style.font, id);
        if (m.max <= content_width(style, column)) return m.shaped;
        const auto key = (static_cast<std::uint64_t>(column * 2 + heading) << 32) | id;
        auto [it, added] = wrapped_.try_emplace(key);
        if (!added) return it->second;
        PangoLayout* layout = pango_layout_new(context_);
        pango_layout_set_font_description(layout, style.font->description.get());
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_attributes(layout, attributes_.get());
        pango_layout_set_width(layout, static_cast<int>(content_width(style, column) * PANGO_SCALE));
        const std::string& text = texts_.text(id);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        it->second = shaped_.add(layout, {0}, {0}).front().text;
        g_object_unref(layout);
        return it->second;
    }

    double row_height(const std::vector<std::uint32_t>& row, std::size_t first, std::size_t end,
                      const std::vector<CellStyle>& styles, bool heading) {
        double height = 0;
        for (std::size_t i = first; i < end; ++i) {
            const CellStyle& style = styles[i - first];
            const double text = shaped_.height(shaped(style, i - first, heading, row[i]));
            height = std::max(height, std::ceil(text) + style.extra_height());
        }
        return height;
    }

    static double text_top(const CellStyle& style, double row_height, double text_height) {
        const double room = row_height - style.extra_height() - text_height;
        const double shift = style.valign == litehtml::va_bottom ? room
                             : style.valign == litehtml::va_middle ? room / 2
                                                                   : 0;
        return style.top.width + style.padding_top + std::max(0.0, shift);
    }

    // Draws the band [from, to) of a row at `y` on the page; a row cut by a page end shows only
    // the lines of text that lie whole within the band.
    void draw_row(Pages& pages, const std::vector<std::uint32_t>& row, std::size_t first, std::size_t end,
                  const std::vector<CellStyle>& styles, bool heading, double x, double y, double height, double from,
                  double to) {
        const double top = y - from;  // the row's top on the page
        for (std::size_t i = first; i < end; ++i) {
            const std::size_t c = i - first;
            const CellStyle& style = styles[c];
            const double left = x + lefts_[c];
            const double width = widths_[c];
            if (style.background.a > 0) pages.fill(style.background, left, y, width, to - from);
            Rules& rules = pages.rules();
            if (from <= 0) rules.add(style.top.color, left, top, width, style.top.width);
            if (to >= height) rules.add(style.bottom.color, left, top + height - style.bottom.width, width, style.bottom.width);
            rules.add(style.left.color, left, y, style.left.width, to - from);
            rules.add(style.right.color, left + width - style.right.width, y, style.right.width, to - from);

            const ShapedTexts::Text& text = shaped(style, c, heading, row[i]);
            const double text_y = text_top(style, height, shaped_.height(text));
            const double align = style.align == PANGO_ALIGN_CENTER ? 0.5 : style.align == PANGO_ALIGN_RIGHT ? 1 : 0;
            shaped_.draw(text, pages.glyphs(), style.color, left + style.left.width + style.padding_left, top + text_y,
                         content_width(style, c), align, from - text_y, to - text_y);
        }
    }

    PangoContext* context_;
    const Texts& texts_;
    const TableText& table_;
    std::vector<CellStyle> heading_style_;
    std::vector<CellStyle> body_style_;
    struct AttrListDeleter {
        void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
    };
    std::unique_ptr<PangoAttrList, AttrListDeleter> attributes_;
    std::vector<Font*> fonts_;
    ShapedTexts shaped_;
    std::unordered_map<std::uint64_t, Measure> measures_;
    std::unordered_map<std::uint64_t, ShapedTexts::Text> wrapped_;
    std::vector<double> widths_;
    std::vector<double> lefts_;
};

// Places the table's rows on the pages: a row goes whole onto the page that has room for it (one
// taller than a page is cut between its lines of text), and each page starts with the heading row.
void place_table(Pages& pages, TableLayout& table, double x, double edge, double gap) {
    const double heading = table.has_heading() ? table.heading_height() : 0;
    const double after_heading = table.has_heading() ? heading + gap : 0;
    auto start_page_with_heading = [&] {
        if (table.has_heading()) table.draw_heading(pages, x, pages.cursor() + edge, heading);
        pages.set_cursor(pages.cursor() + edge + after_heading);
    };
    // The heading stays with the first row.
    const double first = table.rows() > 0 ? table.row_height(0) : 0;
    if (pages.cursor() > 0 && pages.room() < edge + after_heading + first) pages.next_page();
    start_page_with_heading();
    bool page_has_rows = false;
    double bottom = pages.cursor();  // the last row's bottom
    for (std::size_t r = 0; r < table.rows(); ++r) {
        const double height = table.row_height(r);
        if (page_has_rows && pages.room() < height + edge) {
            pages.next_page();
            start_page_with_heading();
            page_has_rows = false;
        }
        double from = 0;
        while (pages.room() < height - from) {
            // Taller than the room left on a page of its own: cut between lines of text.
            const double limit = from + std::max(1.0, pages.room());
            double cut = table.break_in_row(r, height, from, limit);
            if (cut <= from) cut = limit;
            table.draw_row(pages, r, x, pages.cursor(), height, from, cut);
            from = cut;
            pages.next_page();
            start_page_with_heading();
        }
        table.draw_row(pages, r, x, pages.cursor(), height, from, height);
        bottom = pages.cursor() + height - from;
        pages.set_cursor(bottom + gap);
        page_has_rows = true;
    }
    pages.set_cursor((table.rows() > 0 ? bottom : pages.cursor() - gap) + edge);
}

// --- documents ---------------------------------------------------------------------------------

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

// Lays the document out with its first table drawn by the table layout above: the text before the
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
    TableLayout layout(container.pango_context(), texts, *table, std::move(heading_styles), std::move(body_styles));
    layout.set_columns(table_width, edge, gap, css_width.is_predefined());

    pages.place_document(probe.document, container, 0, placement.y);
    place_table(pages, layout, placement.x, edge, gap);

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
    context.load_master_stylesheet(kMasterCss);
    Pages pages(cr.get(), content_width, content_height, kMarginMm * kPxPerMm);
    if (!render_with_table(html, pages, container, context, content_width)) {
        const Document whole = lay_out(valid_text(html), container, context, content_width);
        if (!whole.document) return fail("the HTML text could not be read");
        pages.place_document(whole.document, container, 0, whole.height);
    }
    pages.finish();
    cr.reset();
    cairo_surface_finish(surface.get());
    if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        return fail(cairo_status_to_string(status));
    return pdf;
}

}  // namespace tovalin::commands::reports
