#include "shell/kept_replies.hpp"

#include <algorithm>

#include "shell/bridge.hpp"

namespace tovalin::shell {

KeptReplies::Name KeptReplies::keep(std::string text, Clock::time_point now) {
    std::string id = new_bridge_nonce();
    const std::size_t pieces = (text.size() + limits_.piece_bytes - 1) / limits_.piece_bytes;
    bytes_ += text.size();
    kept_.push_back(Kept{id, std::make_shared<const std::string>(std::move(text)), std::vector<bool>(pieces), pieces,
                         now});
    // The oldest go first; the one just kept stays whatever its size.
    while (kept_.size() > 1 && (kept_.size() > limits_.count || bytes_ > limits_.bytes)) drop(kept_.begin());
    return {std::move(id), pieces};
}

std::size_t KeptReplies::piece_start(const std::string& text, std::size_t index) const {
    std::size_t at = index * limits_.piece_bytes;
    if (at >= text.size()) return text.size();
    // A piece is at least 4 bytes long, so moving back never reaches the start before.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

std::optional<KeptReplies::Piece> KeptReplies::piece(std::string_view id, std::size_t index,
                                                     Clock::time_point now) {
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.id == id; });
    if (found == kept_.end() || index >= found->given.size()) return std::nullopt;
    const std::string& text = *found->text;
    const std::size_t start = piece_start(text, index);
    Piece piece{found->text, std::string_view(text).substr(start, piece_start(text, index + 1) - start)};
    found->last_read = now;
    if (!found->given[index]) {
        found->given[index] = true;
        if (--found->left == 0) drop(found);
    }
    return piece;
}

bool KeptReplies::drop_idle(Clock::time_point now) {
    for (auto it = kept_.begin(); it != kept_.end();) it = now - it->last_read >= limits_.idle ? drop(it) : it + 1;
    return !kept_.empty();
}

std::vector<KeptReplies::Kept>::iterator KeptReplies::drop(std::vector<Kept>::iterator which) {
    bytes_ -= which->text->size();
    return kept_.erase(which);
}

}  // namespace tovalin::shell
