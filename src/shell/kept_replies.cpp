#include "shell/kept_replies.hpp"

#include <algorithm>

#include "shell/bridge.hpp"

namespace tovalin::shell {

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
    piece.assign(text, found->at, end - found->at);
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
