#include "shell/kept_replies.hpp"

#include <algorithm>

#include "shell/bridge.hpp"
#include "support/text.hpp"

namespace tovalin::shell {

namespace {

void append_escape(std::string& out, char32_t unit) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Appends the JSON text with every character beyond ASCII as a \uXXXX escape (a surrogate pair
// beyond U+FFFF). Such characters stand only inside the text's strings, where an escape means
// the same character.
void append_ascii(std::string& out, std::string_view json) {
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (static_cast<unsigned char>(json[i]) < 0x80) continue;
        out.append(json.substr(run, i - run));
        char32_t point;
        i += text::decode_at(json, i, point) - 1;
        if (point >= 0x10000) {
            append_escape(out, 0xD800 + ((point - 0x10000) >> 10));
            append_escape(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            append_escape(out, point);
        }
        run = i + 1;
    }
    out.append(json.substr(run));
}

}  // namespace

std::string KeptReplies::keep(std::string text, Clock::time_point now) {
    std::string id = new_bridge_nonce();
    bytes_ += text.size();
    kept_.push_back(Kept{id, std::move(text), 0, now});
    // The oldest go first; the one just kept stays whatever its size.
    while (kept_.size() > 1 && (kept_.size() > limits_.count || bytes_ > limits_.bytes)) drop(kept_.begin());
    return id;
}

bool KeptReplies::next_piece(std::string_view id, Clock::time_point now, std::string& piece) {
    piece.clear();
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.id == id; });
    if (found == kept_.end()) return false;
    if (found->at == found->text.size()) {
        drop(found);
        return true;
    }
    // Cut between two characters.
    const std::string& text = found->text;
    std::size_t end = std::min(text.size(), found->at + limits_.piece_bytes);
    while (end < text.size() && end > found->at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    append_ascii(piece, std::string_view(text).substr(found->at, end - found->at));
    found->at = end;
    found->last_read = now;
    return true;
}

bool KeptReplies::drop_idle(Clock::time_point now) {
    for (auto it = kept_.begin(); it != kept_.end();) it = now - it->last_read >= limits_.idle ? drop(it) : it + 1;
    return !kept_.empty();
}

std::vector<KeptReplies::Kept>::iterator KeptReplies::drop(std::vector<Kept>::iterator which) {
    bytes_ -= which->text.size();
    return kept_.erase(which);
}

}  // namespace tovalin::shell
