// The table layout of table_layout.hpp: cell styles, shaped texts, column widths and rows on pages.
#include "commands/reports/pdf/table_layout.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovalin::commands::reports::pdf {

// --- the table's look, from the style sheet ------------------------------------------------------

std::vector<litehtml::element::ptr> cells_of(const litehtml::element::ptr& row) {
    std::vector<litehtml::element::ptr> cells;
    if (!row) return cells;
    for (std::size_t i = 0; i < row->get_children_count(); ++i) {
        auto cell = row->get_child(static_cast<int>(i));
        if (cell->get_display() == litehtml::display_table_cell) cells.push_back(cell);
    }
    return cells;
}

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

namespace {

// --- the table, laid out and drawn -------------------------------------------------------------

double px(int pango_units) { return pango_units_to_double(pango_units); }

// The font's glyph of U+FFFD, or the empty glyph when it has none.
PangoGlyph replacement_glyph(PangoFont* font) {
    hb_codepoint_t glyph = 0;
    if (!font || !hb_font_get_nominal_glyph(pango_font_get_hb_font(font), 0xFFFD, &glyph)) return PANGO_GLYPH_EMPTY;
    return glyph;
}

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
            // A character that no font has shows as U+FFFD, in its place; its text stays what it is.
            // Empty glyphs (line separators, ignorables) show nothing.
            const PangoGlyph glyph =
                info.glyph & PANGO_GLYPH_UNKNOWN_FLAG ? replacement_glyph(item->analysis.font) : info.glyph;
            if (glyph != PANGO_GLYPH_EMPTY) {
                glyphs_.push_back({glyph, static_cast<float>(x + px(info.geometry.x_offset)),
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

// Places the table's rows on the pages.
void place_rows(Pages& pages, TableLayout& table, double x, double edge, double gap) {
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

}  // namespace

void place_table(Pages& pages, PangoContext* context, const Texts& texts, const TableText& table,
                 std::vector<CellStyle> heading, std::vector<CellStyle> body, const TableBox& box) {
    TableLayout layout(context, texts, table, std::move(heading), std::move(body));
    layout.set_columns(box.width, box.edge, box.gap, box.shrink_to_fit);
    place_rows(pages, layout, box.x, box.edge, box.gap);
}

}  // namespace tovalin::commands::reports::pdf
