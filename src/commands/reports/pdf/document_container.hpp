#pragma once
// The litehtml document container: the callbacks through which litehtml measures text (pango) and
// draws boxes and text (cairo), the fonts they share, and the master style sheet litehtml needs
// (it ships none). Everything litehtml lays out or draws goes through here; it loads nothing, so
// the HTML cannot reach files or the network.

#include <cairo.h>
#include <litehtml/litehtml.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovalin::commands::reports::pdf {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

// A colour as cairo takes it.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

inline Rgba rgba(const litehtml::web_color& c) {
    return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
}

inline void set_source(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// The browser's default style sheet, the part of it that reports use.
const char* master_style_sheet();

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

// The litehtml callbacks: text through pango, boxes through cairo. Loads nothing: images,
// style sheets and links are ignored.
class PdfContainer final : public litehtml::document_container {
public:
    PdfContainer(int page_width_px, int page_height_px);

    litehtml::uint_ptr create_font(const litehtml::tchar_t* face_name, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    // Fonts live as long as the container, so their width caches serve every document it lays out.
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    // No style sheet is fetched.
    void import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) override { text.clear(); }
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

    // While a list is given, nothing is drawn and the boxes of the text are noted in it instead:
    // a row taller than a page breaks between its lines.
    void record_lines(std::vector<litehtml::position>* lines) { recorded_lines_ = lines; }

    PangoContext* pango_context() const { return context_.get(); }

private:
    PangoLayout* drawn_layout(Font& font, const char* text);

    std::unique_ptr<PangoFontMap, GObjectDeleter> font_map_;
    std::unique_ptr<PangoContext, GObjectDeleter> context_;
    int page_width_;
    int page_height_;
    std::vector<std::unique_ptr<Font>> fonts_;
    std::unordered_map<std::string, Font*> fonts_by_key_;
    std::vector<litehtml::position> clips_;
    std::vector<litehtml::position>* recorded_lines_ = nullptr;
};

}  // namespace tovalin::commands::reports::pdf
