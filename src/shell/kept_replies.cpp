#include "shell/kept_replies.hpp"

#include <algorithm>

#include "shell/bridge.hpp"

namespace tovalin::shell {

namespace {

// Where the segments of a JSON text start, then its size: each long string value whose text holds
// no escape makes a segment of its characters, between its quotes. Names of members stay in the
// text around. Outside strings a JSON text holds no quote, so the next quote opens the next string.
std::vector<std::size_t> segment_bounds(std::string_view text, std::size_t long_string) {
    std::vector<std::size_t> bounds{0};
    std::size_t at = 0;
    while ((at = text.find('"', at)) != std::string_view::npos) {
        const std::size_t start = at + 1;
        std::size_t end = start;
        for (;;) {
            end = text.find('"', end);
            if (end == std::string_view::npos) {
                bounds.push_back(text.size());
                return bounds;
            }
            std::size_t backslashes = 0;
            while (end - backslashes > start && text[end - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) break;
            ++end;
        }
        at = end + 1;
        if (end - start < long_string || text.substr(start, end - start).find('\\') != std::string_view::npos)
            continue;
        const std::size_t next = text.find_first_not_of(" \t\r\n", at);
        if (next != std::string_view::npos && text[next] == ':') continue;
        bounds.push_back(start);
        bounds.push_back(end);
    }
    bounds.push_back(text.size());
    return bounds;
}

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::vector<std::vector<KeptReplies::Run>> KeptReplies::cut(std::string_view text,
                                                             const std::vector<std::size_t>& bounds) const {
    std::vector<std::vector<Run>> pieces(1);
    std::size_t used = 0;
    for (std::size_t segment = 0; segment + 1 < bounds.size(); ++segment) {
        for (std::size_t at = bounds[segment], end = bounds[segment + 1]; at < end;) {
            if (used == limits_.piece_bytes) {
                pieces.emplace_back();
                used = 0;
            }
            std::size_t stop = at + std::min(end - at, limits_.piece_bytes - used);
            while (stop < end && stop > at && continues_character(text[stop])) --stop;
            if (stop == at) {  // not even one character fits in what is left of this piece
                used = limits_.piece_bytes;
                continue;
            }
            pieces.back().push_back(Run{segment, text.substr(at, stop - at)});
            used += stop - at;
            at = stop;
        }
    }
    return pieces;
}

KeptReplies::Name KeptReplies::keep(std::string text, Clock::time_point now) {
    std::string id = new_bridge_nonce();
    auto kept_text = std::make_shared<const std::string>(std::move(text));
    const auto bounds = segment_bounds(*kept_text, limits_.long_string);
    std::string marker = new_bridge_nonce();
    if (bounds.size() > 2)
        while (kept_text->find(marker) != std::string::npos) marker = new_bridge_nonce();
    auto pieces = cut(*kept_text, bounds);
    const std::size_t count = pieces.size();
    bytes_ += kept_text->size();
    kept_.push_back(Kept{id, std::move(kept_text), std::move(pieces), std::vector<bool>(count), count, now});
    // The oldest go first; the one just kept stays whatever its size.
    while (kept_.size() > 1 && (kept_.size() > limits_.count || bytes_ > limits_.bytes)) drop(kept_.begin());
    return {std::move(id), count, std::move(marker)};
}

std::optional<KeptReplies::Piece> KeptReplies::piece(std::string_view id, std::size_t index,
                                                     Clock::time_point now) {
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.id == id; });
    if (found == kept_.end() || index >= found->pieces.size()) return std::nullopt;
    Piece piece{found->text, found->pieces[index]};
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
