#pragma once
// Large replies kept for the page, which reads each one in numbered pieces under a name, several
// at a time.
//
// A reply is kept either as its whole text, cut into pieces at once, or as the writer of a text
// that is written piece by piece while the page reads it: a few pieces ahead of the page and no
// more, so that such a text is never held whole here. The page learns which piece is the last
// when it gets it.
//
// The page parses a reply's JSON text; the long strings in it (pictures as data URLs) would be
// copied twice there, once when the pieces are joined and again when parsed. So long strings whose
// text holds no escape are given apart: the reply is cut into segments, the JSON text around the
// long strings (even segments) and the long strings' characters (odd ones). The page joins the
// even segments with a marker string between them, parses that, and puts the odd segments in the
// markers' places: the same value, with the long strings never copied. A whole text's long strings
// are found in it; a writer marks its own.
//
// A reply lives while the page reads it: it is dropped once each of its pieces has been given, when
// no piece of it has been asked for a while, or when its writer fails. What is kept is bounded:
// past the count or the total size, the oldest replies are dropped (the newest is always kept), and
// the page that asks for one of them is told that it is no longer kept.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reply_writer.hpp"

namespace tovalin::shell {

// What the page is told when it asks for a reply that is no longer kept.
inline constexpr std::string_view kReplyNotKeptText = "La réponse du programme n’est plus disponible. Réessayez.";

// The memory of a written text's pieces, taken again for its next pieces once they are sent:
// memory freshly taken from the system costs a fault for each of its pages.
class PieceBuffers {
public:
    explicit PieceBuffers(std::size_t kept_at_most) : kept_at_most_(kept_at_most) {}
    // An empty text that holds `size` bytes without growing.
    std::string take(std::size_t size);
    void give_back(std::string buffer);

private:
    std::mutex mutex_;
    std::vector<std::string> free_;
    std::size_t kept_at_most_;
};

class KeptReplies {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t count;         // replies kept at most
        std::size_t bytes;         // their total size at most (a writer's: its pieces not given yet)
        Clock::duration idle;      // a reply none of whose pieces is asked for this long is dropped
        std::size_t piece_bytes;   // the size of a piece at most (64 or more: a writer gains in each)
        std::size_t long_string;   // a whole text's string this long or more is a segment of its own
        std::size_t pieces_ahead;  // a writer's pieces written and not given yet, at most
    };

    // The name the page asks for a text's pieces by, and the 32 hexadecimal digits of the marker
    // that stands for a long string (the page makes sure that the text around them nowhere holds it).
    struct Name {
        std::string id;
        std::string marker;
    };

    // A run of a segment's bytes. A segment's runs come in the order of the pieces.
    struct Run {
        std::size_t segment;
        std::string_view bytes;
    };

    // A piece, valid while `text` is held, even once the text is no longer kept. Its runs hold
    // whole UTF-8 characters.
    struct Piece {
        std::shared_ptr<const std::string> text;
        std::vector<Run> runs;
        bool last = false;  // the text's last piece
    };

    // The answer to the page's ask: a piece; nothing, for an index past the last piece; or a
    // failure text (the text not kept, or its writer's failure).
    struct Answer {
        std::optional<Piece> piece;
        std::optional<std::string> failure;
    };
    using Asker = std::function<void(Answer)>;

    // Pieces to write of a kept writer's text, from `first` on, by write_pieces.
    struct Work {
        std::string id;
        std::shared_ptr<ReplyWriter> writer;
        std::size_t first;
        std::size_t piece_bytes;
        std::size_t ahead;
        // Shared with the kept reply: pieces given to the page so far, and whether it is dropped.
        std::shared_ptr<std::atomic<std::size_t>> given;
        std::shared_ptr<std::atomic<bool>> dropped;
        std::shared_ptr<PieceBuffers> buffers;
    };

    // A piece written by a Work, or its writer's failure.
    struct Written {
        std::string id;
        std::size_t index;
        Result<bool> done;  // true: the text's last piece
        TextPiece piece;
        bool work_ended;  // the Work writes no more
    };

    explicit KeptReplies(Limits limits) : limits_(limits) {}

    // Keeps a JSON text (of one byte at least).
    Name keep(std::string text, Clock::time_point now);

    // Keeps a writer whose JSON text is still to be written.
    Name keep(std::shared_ptr<ReplyWriter> writer, Clock::time_point now);

    // The page asks for the piece `index` of the text kept under `id`; `asker` gets the answer now,
    // or once that piece is written. Asking renews the text's time. Once each of its pieces has
    // been given, the text is no longer kept; a writer's piece is given once only.
    void ask(std::string_view id, std::size_t index, Clock::time_point now, Asker asker);

    // A writer's pieces to write now, if any: its text is wanted and none of it is being written.
    // Until write_pieces has handed on its last piece, no other Work is given for that text.
    std::optional<Work> next_work();

    // Writes the Work's pieces, one after the other, handing each to `hand` (from the thread it
    // runs on), until the text ends or fails, the reply is dropped, or the page is as many pieces
    // behind as allowed.
    static void write_pieces(const Work& work, const std::function<void(Written)>& hand);

    // Takes a piece that write_pieces handed on.
    void take(Written written);

    // Drops the replies idle since before `now` minus the idle time; a reply that the page waits
    // on is not idle. True while any is kept.
    bool drop_idle(Clock::time_point now);

    std::size_t count() const { return kept_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Kept {
        std::string id;
        std::vector<Piece> pieces;  // written so far; a writer's piece is emptied once given
        std::vector<bool> given;    // by piece
        std::size_t given_count = 0;
        std::size_t bytes = 0;      // what it holds: the whole text, or the pieces not given yet
        bool ended = false;         // every piece is there
        Clock::time_point last_read;
        std::vector<std::pair<std::size_t, Asker>> waiting;  // asks for pieces not written yet
        // A writer's text: where its writing stands.
        bool writer_text = false;
        std::shared_ptr<ReplyWriter> writer;  // until its last piece is written
        bool writing = false;
        std::size_t segment = 0;  // the segment its next piece starts in
        std::shared_ptr<std::atomic<std::size_t>> given_shared;
        std::shared_ptr<std::atomic<bool>> dropped;
        std::shared_ptr<PieceBuffers> buffers;
    };
    using Answers = std::vector<std::pair<Asker, Answer>>;

    // Keeps it under a new name, dropping the oldest beyond the bounds.
    Name add(Kept kept, Clock::time_point now);
    std::vector<Kept>::iterator find(std::string_view id);
    // Hands piece `index` to the asker, and drops the text once each piece has been given: false
    // then.
    bool give(std::vector<Kept>::iterator which, std::size_t index, Asker asker, Answers& answers);
    // A whole text's segments cut into pieces of piece_bytes at most, each ending on a whole
    // character.
    std::vector<std::vector<Run>> cut(std::string_view text, const std::vector<std::size_t>& bounds) const;
    std::vector<Kept>::iterator drop(std::vector<Kept>::iterator which, const std::string& why, Answers& answers);
    static void answer(Answers& answers);

    Limits limits_;
    std::vector<Kept> kept_;  // oldest first
    std::size_t bytes_ = 0;
};

}  // namespace tovalin::shell
