#include "shell/kept_replies.hpp"

#include <algorithm>
#include <exception>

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

namespace {

// The runs of a written piece: its bytes between switches, the segment number growing at each
// switch from `segment`, which is left where the next piece starts.
std::vector<KeptReplies::Run> runs_of(std::string_view text, const std::vector<std::size_t>& switches,
                                      std::size_t& segment) {
    std::vector<KeptReplies::Run> runs;
    std::size_t at = 0;
    for (std::size_t to : switches) {
        if (to > at) runs.push_back({segment, text.substr(at, to - at)});
        at = to;
        ++segment;
    }
    if (at < text.size()) runs.push_back({segment, text.substr(at)});
    return runs;
}

}  // namespace

std::string PieceBuffers::take(std::size_t size) {
    std::string buffer;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        }
    }
    buffer.reserve(size);
    return buffer;
}

void PieceBuffers::give_back(std::string buffer) {
    buffer.clear();
    std::lock_guard lock(mutex_);
    if (free_.size() < kept_at_most_) free_.push_back(std::move(buffer));
}

KeptReplies::Name KeptReplies::keep(std::string text, Clock::time_point now) {
    auto kept_text = std::make_shared<const std::string>(std::move(text));
    auto cuts = cut(*kept_text, segment_bounds(*kept_text, limits_.long_string));
    Kept kept;
    for (auto& runs : cuts) kept.pieces.push_back(Piece{kept_text, std::move(runs)});
    kept.pieces.back().last = true;
    kept.given.resize(kept.pieces.size());
    kept.bytes = kept_text->size();
    kept.ended = true;
    return add(std::move(kept), now);
}

KeptReplies::Name KeptReplies::keep(std::shared_ptr<ReplyWriter> writer, Clock::time_point now) {
    Kept kept;
    kept.writer_text = true;
    kept.writer = std::move(writer);
    kept.given_shared = std::make_shared<std::atomic<std::size_t>>(0);
    kept.dropped = std::make_shared<std::atomic<bool>>(false);
    // The pieces written and not given yet, those the page is taking in, and one being written.
    kept.buffers = std::make_shared<PieceBuffers>(limits_.pieces_ahead + 4);
    return add(std::move(kept), now);
}

KeptReplies::Name KeptReplies::add(Kept kept, Clock::time_point now) {
    Answers answers;
    kept.id = new_bridge_nonce();
    kept.last_read = now;
    Name name{kept.id, new_bridge_nonce()};
    bytes_ += kept.bytes;
    kept_.push_back(std::move(kept));
    // The oldest go first; the one just kept stays whatever its size.
    while (kept_.size() > 1 && (kept_.size() > limits_.count || bytes_ > limits_.bytes))
        drop(kept_.begin(), std::string(kReplyNotKeptText), answers);
    answer(answers);
    return name;
}

std::vector<KeptReplies::Kept>::iterator KeptReplies::find(std::string_view id) {
    return std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.id == id; });
}

void KeptReplies::ask(std::string_view id, std::size_t index, Clock::time_point now, Asker asker) {
    Answers answers;
    const auto found = find(id);
    if (found == kept_.end() || (index < found->pieces.size() && found->writer_text && found->given[index])) {
        answers.push_back({std::move(asker), Answer{std::nullopt, std::string(kReplyNotKeptText)}});
    } else {
        found->last_read = now;
        if (index < found->pieces.size())
            give(found, index, std::move(asker), answers);
        else if (found->ended)
            answers.push_back({std::move(asker), Answer{}});
        else
            found->waiting.emplace_back(index, std::move(asker));
    }
    answer(answers);
}

bool KeptReplies::give(std::vector<Kept>::iterator which, std::size_t index, Asker asker, Answers& answers) {
    answers.push_back({std::move(asker), Answer{which->pieces[index], std::nullopt}});
    if (which->given[index]) return true;
    which->given[index] = true;
    ++which->given_count;
    if (which->writer_text) {
        // The answer holds the piece until it is sent; nothing else needs it.
        const std::size_t size = which->pieces[index].text->size();
        which->bytes -= size;
        bytes_ -= size;
        which->pieces[index] = Piece{};
        which->given_shared->store(which->given_count);
    }
    if (which->ended && which->given_count == which->pieces.size()) {
        drop(which, std::string(kReplyNotKeptText), answers);
        return false;
    }
    return true;
}

std::optional<KeptReplies::Work> KeptReplies::next_work() {
    for (auto& k : kept_) {
        if (!k.writer || k.writing || k.ended) continue;
        if (k.pieces.size() - k.given_count >= limits_.pieces_ahead && k.waiting.empty()) continue;
        k.writing = true;
        return Work{k.id,         k.writer,          k.pieces.size(), limits_.piece_bytes, limits_.pieces_ahead,
                    k.given_shared, k.dropped, k.buffers};
    }
    return std::nullopt;
}

void KeptReplies::write_pieces(const Work& work, const std::function<void(Written)>& hand) {
    for (std::size_t index = work.first;; ++index) {
        Written written{work.id, index, false, {}, false};
        written.piece.text = work.buffers->take(work.piece_bytes);
        try {
            written.done = work.writer->write(written.piece, work.piece_bytes);
        } catch (const std::exception& e) {
            written.done = fail(e.what());
        }
        const bool ended = !written.done || *written.done || work.dropped->load() ||
                           index + 1 - work.given->load() >= work.ahead;
        written.work_ended = ended;
        hand(std::move(written));
        if (ended) return;
    }
}

void KeptReplies::take(Written written) {
    Answers answers;
    auto which = find(written.id);
    if (which == kept_.end()) return;  // dropped meanwhile
    if (written.work_ended) which->writing = false;
    if (!written.done) {
        drop(which, written.done.error_text(), answers);
        answer(answers);
        return;
    }
    // Once sent, the piece's memory goes back to the text's buffers.
    std::shared_ptr<const std::string> text(new std::string(std::move(written.piece.text)),
                                            [buffers = which->buffers](const std::string* sent) {
                                                buffers->give_back(std::move(*const_cast<std::string*>(sent)));
                                                delete sent;
                                            });
    auto runs = runs_of(*text, written.piece.switches, which->segment);
    which->bytes += text->size();
    bytes_ += text->size();
    which->pieces.push_back(Piece{std::move(text), std::move(runs), *written.done});
    which->given.push_back(false);
    if (*written.done) {
        which->ended = true;
        which->writer.reset();
    }
    auto waiting = std::move(which->waiting);
    which->waiting.clear();
    bool still_kept = true;
    for (auto& [index, asker] : waiting) {
        if (!still_kept)  // each piece given: these asked past the last
            answers.push_back({std::move(asker), Answer{}});
        else if (index < which->pieces.size())
            still_kept = give(which, index, std::move(asker), answers);
        else if (which->ended)
            answers.push_back({std::move(asker), Answer{}});
        else
            which->waiting.emplace_back(index, std::move(asker));
    }
    answer(answers);
}

bool KeptReplies::drop_idle(Clock::time_point now) {
    Answers answers;
    for (auto it = kept_.begin(); it != kept_.end();)
        it = now - it->last_read >= limits_.idle && it->waiting.empty()
                 ? drop(it, std::string(kReplyNotKeptText), answers)
                 : it + 1;
    answer(answers);
    return !kept_.empty();
}

std::vector<KeptReplies::Kept>::iterator KeptReplies::drop(std::vector<Kept>::iterator which, const std::string& why,
                                                           Answers& answers) {
    for (auto& [index, asker] : which->waiting)
        answers.push_back({std::move(asker), which->ended ? Answer{} : Answer{std::nullopt, why}});
    if (which->dropped) which->dropped->store(true);
    bytes_ -= which->bytes;
    return kept_.erase(which);
}

void KeptReplies::answer(Answers& answers) {
    for (auto& [asker, answer] : answers) asker(std::move(answer));
}

}  // namespace tovalin::shell
