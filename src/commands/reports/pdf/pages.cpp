// The page drawing of pages.hpp.
#include "commands/reports/pdf/pages.hpp"

#include <algorithm>

namespace tovalin::commands::reports::pdf {

namespace {

// The value kept for `key`, added empty if there is none: a page has a few colours and fonts, and
// a short list searched in order keeps them in the order they were first used.
template <class Key, class Value>
Value& find_or_add(std::vector<std::pair<Key, Value>>& items, const Key& key) {
    for (auto& [k, value] : items)
        if (k == key) return value;
    items.emplace_back(key, Value{});
    return items.back().second;
}

}  // namespace

void Rules::add(const Rgba& color, double x, double y, double w, double h) {
    if (w <= 0 || h <= 0 || color.a <= 0) return;
    // A horizontal piece continues the previous one of its line, a vertical one the previous
    // one of its column.
    auto& pieces = find_or_add(colors_, color);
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

void Rules::fill(cairo_t* cr) {
    for (auto& [color, pieces] : colors_) {
        for (const auto& [key, piece] : pieces.open) pieces.done.push_back({key, piece});
        for (const auto& [key, piece] : pieces.done) {
            if (key.horizontal) cairo_rectangle(cr, piece.from, key.at, piece.to - piece.from, key.thickness);
            else cairo_rectangle(cr, key.at, piece.from, key.thickness, piece.to - piece.from);
        }
        set_source(cr, color);
        cairo_fill(cr);
    }
    colors_.clear();
}

Glyphs::Batch& Glyphs::batch(cairo_scaled_font_t* font, const Rgba& color) {
    return find_or_add(batches_, std::pair(font, color));
}

void Glyphs::show(cairo_t* cr) {
    for (auto& [key, batch] : batches_) {
        cairo_set_scaled_font(cr, key.first);
        set_source(cr, key.second);
        cairo_show_text_glyphs(cr, batch.text.data(), static_cast<int>(batch.text.size()), batch.glyphs.data(),
                               static_cast<int>(batch.glyphs.size()), batch.clusters.data(),
                               static_cast<int>(batch.clusters.size()), cairo_text_cluster_flags_t(0));
    }
    batches_.clear();
}

void Pages::fill(const Rgba& color, double x, double y, double w, double h) {
    cairo_t* cr = page();
    cairo_save(cr);
    cairo_translate(cr, margin_, margin_);
    set_source(cr, color);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
}

cairo_t* Pages::page() {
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

void Pages::next_page() {
    page();
    end_page();
}

void Pages::finish() {
    if (started_ || pages_ == 0) next_page();
}

void Pages::draw_document(const litehtml::document::ptr& document, double top, double bottom, double at) {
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

void Pages::place_document(const litehtml::document::ptr& document, PdfContainer& container, int top, int bottom) {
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

// Draws the page's gathered rules and glyphs.
void Pages::flush() {
    cairo_save(cr_);
    cairo_translate(cr_, margin_, margin_);
    rules_.fill(cr_);
    glyphs_.show(cr_);
    cairo_restore(cr_);
}

void Pages::end_page() {
    flush();
    cairo_show_page(cr_);
    ++pages_;
    started_ = false;
    cursor_ = 0;
}

// The lowest point above `limit` that no line of text crosses, found by a drawing that only
// notes where the text is; `limit` itself when a single line is taller than the room.
int Pages::break_between_lines(const litehtml::document::ptr& document, PdfContainer& container, int top, int limit) {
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

}  // namespace tovalin::commands::reports::pdf
