#include "shell/kept_replies.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "shell/bridge.hpp"

namespace tovalin::shell {

namespace {

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The memory of a written text's pieces, lent again for its next pieces once they are sent: memory
// freshly taken from the system costs a fault for each of its pages.
class PieceBuffers {
public:
    explicit PieceBuffers(std::size_t kept_at_most) : kept_at_most_(kept_at_most) {}

    // An empty text that holds `size` bytes without growing.
    std::string borrow(std::size_t size) {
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

    void put_back(std::string buffer) {
        buffer.clear();
        std::lock_guard lock(mutex_);
        if (free_.size() < kept_at_most_) free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> free_;
    std::size_t kept_at_most_;
};

}  // namespace

struct KeptReplies::Writing {
    Writing(std::shared_ptr<ReplyWriter> text_writer, const Limits& limits)
        : writer(std::move(text_writer)),
          segments(limits.long_string),
          // The pieces written and not given yet, those the page is taking in, and one being written.
          buffers(std::make_shared<PieceBuffers>(limits.pieces_ahead + 4)),
          piece_bytes(limits.piece_bytes),
          ahead(limits.pieces_ahead) {}

    // The running Task's alone; Tasks of a text run one after the other.
    std::shared_ptr<ReplyWriter> writer;  // let go once the text is finished
    ReplySegments segments;

    const std::shared_ptr<PieceBuffers> buffers;
    const std::size_t piece_bytes;
    const std::size_t ahead;
    std::atomic<std::size_t> pieces_given{0};  // the kept reply's count, for the Task
    std::atomic<bool> dropped{false};          // the reply is no longer kept
    std::atomic<bool> task_lost{false};        // a Task could not hand on a piece: no more will come
};

namespace {

// The next piece of the Task's text, or the failure that ends it.
KeptReplies::WrittenPiece write_one(const KeptReplies::Task& task, std::size_t index) {
    KeptReplies::Writing& writing = *task.writing;
    KeptReplies::WrittenPiece written{task.id, index, Error{}, true};
    try {
        std::string buffer = writing.buffers->borrow(writing.piece_bytes);
        const auto finished = write_piece(*writing.writer, buffer, writing.piece_bytes);
        if (!finished) {
            written.piece = finished.error();
            return written;
        }
        // Once sent, the piece's memory goes back to the text's buffers.
        std::shared_ptr<const std::string> text(new std::string(std::move(buffer)),
                                                [buffers = writing.buffers](const std::string* sent) {
                                                    buffers->put_back(std::move(*const_cast<std::string*>(sent)));
                                                    delete sent;
                                                });
        auto cut = writing.segments.next(*text);
        written.piece = KeptReplies::Piece{std::move(text), std::move(cut.runs), std::move(cut.escaped), *finished};
        if (*finished) writing.writer.reset();
        written.task_stops = *finished || writing.dropped.load() || index + 1 - writing.pieces_given.load() >= writing.ahead;
    } catch (...) {  // no memory for the piece
        written.piece = fail(std::string(kReplyNotWrittenText) + " : mémoire insuffisante.");
        written.task_stops = true;
    }
    return written;
}

}  // namespace

KeptReplies::~KeptReplies() {
    for (auto& kept : kept_)
        if (kept.writing) kept.writing->dropped.store(true);
}

KeptReplies::Name KeptReplies::keep(std::string text, Clock::time_point now) {
    auto kept_text = std::make_shared<const std::string>(std::move(text));
    // The whole text is one piece of its segments, then cut into pieces of piece_bytes at most,
    // each ending on a whole character. Within one piece no string runs on: none holds an escape.
    ReplySegments segments(limits_.long_string);
    const auto runs = segments.next(*kept_text).runs;
    Kept kept;
    kept.pieces.push_back(Piece{kept_text, {}, {}, false});
    std::size_t used = 0;
    for (const auto& run : runs) {
        for (std::string_view rest = run.bytes; !rest.empty();) {
            if (used == limits_.piece_bytes) {
                kept.pieces.push_back(Piece{kept_text, {}, {}, false});
                used = 0;
            }
            std::size_t n = std::min(rest.size(), limits_.piece_bytes - used);
            while (n < rest.size() && n > 0 && continues_character(rest[n])) --n;
            if (n == 0) {  // not even one character fits in what is left of this piece
                used = limits_.piece_bytes;
                continue;
            }
            kept.pieces.back().runs.push_back({run.segment, rest.substr(0, n)});
            used += n;
            rest.remove_prefix(n);
        }
    }
    kept.pieces.back().last = true;
    kept.held.resize(kept.pieces.size());  // the whole text is held until the reply goes
    kept.given.resize(kept.pieces.size());
    kept.bytes = kept_text->size();
    return add(std::move(kept), now);
}

KeptReplies::Name KeptReplies::keep(std::shared_ptr<ReplyWriter> writer, Clock::time_point now) {
    Kept kept;
    kept.writing = std::make_shared<Writing>(std::move(writer), limits_);
    return add(std::move(kept), now);
}

KeptReplies::Name KeptReplies::add(Kept kept, Clock::time_point now) {
    Answers answers;
    kept.id = new_bridge_nonce();
    kept.last_asked = now;
    Name name{kept.id, new_bridge_nonce()};
    bytes_ += kept.bytes;
    kept_.push_back(std::move(kept));
    hold_bounds(answers);
    answer(answers);
    return name;
}

KeptReplies::Iterator KeptReplies::find(std::string_view id) {
    return std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.id == id; });
}

void KeptReplies::ask(std::string_view id, std::size_t index, Clock::time_point now, Asker asker) {
    Answers answers;
    const auto found = find(id);
    if (found == kept_.end()) {
        answers.push_back({std::move(asker), Answer{std::nullopt, std::string(kReplyNotKeptText)}});
    } else {
        found->last_asked = now;
        if (index < found->pieces.size())
            give(found, index, std::move(asker), answers);
        else if (!found->writing)  // past the last piece
            answers.push_back({std::move(asker), Answer{}});
        else
            found->waiting.emplace_back(index, std::move(asker));
    }
    answer(answers);
}

bool KeptReplies::give(Iterator which, std::size_t index, Asker asker, Answers& answers) {
    if (which->given[index]) {
        answers.push_back({std::move(asker), Answer{std::nullopt, std::string(kReplyNotKeptText)}});
        return true;
    }
    // The answer holds the piece until it is sent; nothing here needs it any more.
    answers.push_back({std::move(asker), Answer{std::move(which->pieces[index]), std::nullopt}});
    which->pieces[index] = Piece{};
    which->given[index] = true;
    ++which->pieces_given;
    which->bytes -= which->held[index];
    bytes_ -= which->held[index];
    if (which->writing) {
        which->writing->pieces_given.store(which->pieces_given);
        return true;
    }
    if (which->pieces_given == which->pieces.size()) {
        drop(which, std::string(kReplyNotKeptText), answers);
        return false;
    }
    return true;
}

std::optional<KeptReplies::Task> KeptReplies::next_task() {
    for (auto& k : kept_) {
        if (!k.writing || k.task_running || k.pieces.size() - k.pieces_given >= limits_.pieces_ahead) continue;
        k.task_running = true;
        return Task{k.id, k.writing, k.pieces.size()};
    }
    return std::nullopt;
}

void KeptReplies::write_pieces(const Task& task, const std::function<void(WrittenPiece)>& hand) noexcept {
    for (std::size_t index = task.first;; ++index) {
        if (task.writing->dropped.load()) return;
        try {
            WrittenPiece written = write_one(task, index);
            const bool stops = written.task_stops;
            hand(std::move(written));
            if (stops) return;
        } catch (...) {  // not handed on: the reply goes once idle
            task.writing->task_lost.store(true);
            return;
        }
    }
}

void KeptReplies::add_written(WrittenPiece written) {
    Answers answers;
    auto which = find(written.id);
    if (which == kept_.end() || !which->writing) return;  // dropped meanwhile
    if (written.task_stops) which->task_running = false;
    if (!written.piece) {
        drop(which, written.piece.error_text(), answers);
        answer(answers);
        return;
    }
    Piece& piece = *written.piece;
    const std::size_t size = piece.text->size();
    const bool last = piece.last;
    which->bytes += size;
    bytes_ += size;
    which->held.push_back(size);
    which->given.push_back(false);
    which->pieces.push_back(std::move(piece));
    if (last) which->writing.reset();  // finished
    auto waiting = std::move(which->waiting);
    which->waiting.clear();
    bool still_kept = true;
    for (auto& [index, asker] : waiting) {
        if (!still_kept)  // each piece given: these asked past the last
            answers.push_back({std::move(asker), Answer{}});
        else if (index < which->pieces.size())
            still_kept = give(which, index, std::move(asker), answers);
        else if (!which->writing)
            answers.push_back({std::move(asker), Answer{}});
        else
            which->waiting.emplace_back(index, std::move(asker));
    }
    hold_bounds(answers);
    answer(answers);
}

bool KeptReplies::waited_on(const Kept& kept) const {
    if (!kept.writing || kept.writing->task_lost.load()) return false;
    return std::any_of(kept.waiting.begin(), kept.waiting.end(), [&](const auto& ask) {
        return ask.first < kept.pieces_given + limits_.pieces_ahead;
    });
}

bool KeptReplies::drop_idle(Clock::time_point now) {
    Answers answers;
    for (auto it = kept_.begin(); it != kept_.end();)
        it = now - it->last_asked >= limits_.idle && !waited_on(*it) ? drop(it, std::string(kReplyNotKeptText), answers)
                                                                       : it + 1;
    answer(answers);
    return !kept_.empty();
}

void KeptReplies::hold_bounds(Answers& answers) {
    while (kept_.size() > 1 && (kept_.size() > limits_.count || bytes_ > limits_.bytes))
        drop(kept_.begin(), std::string(kReplyNotKeptText), answers);
}

KeptReplies::Iterator KeptReplies::drop(Iterator which, const std::string& why, Answers& answers) {
    for (auto& [index, asker] : which->waiting) answers.push_back({std::move(asker), Answer{std::nullopt, why}});
    if (which->writing) which->writing->dropped.store(true);
    bytes_ -= which->bytes;
    return kept_.erase(which);
}

void KeptReplies::answer(Answers& answers) {
    for (auto& [asker, answer] : answers) asker(std::move(answer));
}

}  // namespace tovalin::shell
