#pragma once
// Large replies kept for the page, which reads each one in numbered pieces under a name, several
// at a time.
//
// A reply is kept either as its whole text, cut into pieces at once, or as the writer of a text
// that is written piece by piece on the command threads while the page reads it: a few pieces
// ahead of the page and no more, so that such a text is never held whole here. An ask for a piece
// further ahead waits until the page has read up to it. The page learns which piece is the last
// when it gets it. Each piece goes as runs of the text's segments (reply_segments.hpp).
//
// A reply lives while the page reads it: it is dropped once each of its pieces has been given, when
// no piece of it has been asked for a while (unless the page waits on a piece being written), or
// when its writer fails. Each piece is given once: asked again, it is refused as no longer kept.
// What is kept is bounded, when a reply is kept and whenever a written piece is added: past the
// count or the total size, the oldest replies are dropped (the newest is always kept), and the page
// that asks for one of them, or waits on one, is told that it is no longer kept.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reply_writer.hpp"
#include "shell/reply_segments.hpp"
#include "support/result.hpp"

namespace tovalin::shell {

// What the page is told when it asks for a reply, or a piece, that is no longer kept.
inline constexpr std::string_view kReplyNotKeptText = "La réponse du programme n’est plus disponible. Réessayez.";

class KeptReplies {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t count;         // replies kept at most
        std::size_t bytes;         // their total size at most (a written text's: its pieces not given yet)
        Clock::duration idle;      // a reply none of whose pieces is asked for this long is dropped
        std::size_t piece_bytes;   // the size of a piece at most (64 or more: a writer gains in each)
        std::size_t long_string;   // a string value this long or more within one piece goes apart
        std::size_t pieces_ahead;  // a written text's pieces written and not given yet, at most
    };

    // The name the page asks for a text's pieces by, and the 32 hexadecimal digits of the marker
    // that stands for a string given apart (the page makes sure that the text around them nowhere
    // holds it).
    struct Name {
        std::string id;
        std::string marker;
    };

    // A piece, valid while `text` is held, even once the reply is no longer kept. Its runs hold
    // whole UTF-8 characters.
    struct Piece {
        std::shared_ptr<const std::string> text;
        std::vector<SegmentRun> runs;
        std::vector<std::size_t> escaped;  // segments found in this piece to hold an escape
        bool last = false;                 // the text's last piece
    };

    // The answer to the page's ask: a piece; nothing, for an index past the last piece; or a
    // failure text (the reply or the piece no longer kept, or its writer's failure).
    struct Answer {
        std::optional<Piece> piece;
        std::optional<std::string> failure;
    };
    using Asker = std::function<void(Answer)>;

    // What a written text shares with the task that writes its pieces.
    struct Writing;

    // A written text's pieces to write from `first` on, by write_pieces on a command thread.
    struct Task {
        std::string id;
        std::shared_ptr<Writing> writing;
        std::size_t first;
    };

    // A piece that a Task wrote, or the failure that ends its text.
    struct WrittenPiece {
        std::string id;
        std::size_t index;
        Result<Piece> piece;
        bool task_stops;  // the Task writes no more
    };

    explicit KeptReplies(Limits limits) : limits_(limits) {}
    // The tasks of the texts still kept stop after the piece they are writing; their asks are let
    // go unanswered.
    ~KeptReplies();
    KeptReplies(const KeptReplies&) = delete;
    KeptReplies& operator=(const KeptReplies&) = delete;

    // Keeps a JSON text (of one byte at least).
    Name keep(std::string text, Clock::time_point now);

    // Keeps a writer whose JSON text is still to be written.
    Name keep(std::shared_ptr<ReplyWriter> writer, Clock::time_point now);

    // The page asks for the piece `index` of the text kept under `id`; `asker` gets the answer now,
    // or once that piece is written. Asking renews the reply's time.
    void ask(std::string_view id, std::size_t index, Clock::time_point now, Asker asker);

    // A written text's pieces to write now, if any: the page has read near enough to where its
    // writing stands, and no Task of it is running. Until write_pieces has handed on a piece that
    // stops its Task, no other Task is given for that text.
    std::optional<Task> next_task();

    // Writes the Task's pieces, one after the other, handing each to `hand` (on the thread it runs
    // on), until the text is finished or fails, the reply is dropped, or the page is as many pieces
    // behind as allowed. Whatever the writer throws fails its text; nothing escapes.
    static void write_pieces(const Task& task, const std::function<void(WrittenPiece)>& hand) noexcept;

    // Adds a piece that write_pieces handed on to its text, if still kept.
    void add_written(WrittenPiece written);

    // Drops the replies idle since before `now` minus the idle time; a reply whose page waits on a
    // piece being written is not idle. True while any is kept.
    bool drop_idle(Clock::time_point now);

    std::size_t count() const { return kept_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Kept {
        std::string id;
        std::vector<Piece> pieces;        // there so far; emptied once given
        std::vector<std::size_t> held;    // by piece: the bytes let go once it is given
        std::vector<bool> given;          // by piece
        std::size_t pieces_given = 0;
        std::size_t bytes = 0;            // what it holds: a whole text, or a written text's pieces not given yet
        Clock::time_point last_asked;
        std::vector<std::pair<std::size_t, Asker>> waiting;  // asks for pieces not there yet
        std::shared_ptr<Writing> writing;  // a written text's, until its last piece is there
        bool task_running = false;
    };
    using Iterator = std::vector<Kept>::iterator;
    using Answers = std::vector<std::pair<Asker, Answer>>;

    // Keeps it under a new name, dropping the oldest beyond the bounds.
    Name add(Kept kept, Clock::time_point now);
    Iterator find(std::string_view id);
    // Hands piece `index` to the asker, and drops the text once each piece has been given: false
    // then.
    bool give(Iterator which, std::size_t index, Asker asker, Answers& answers);
    // Whether the reply's page waits on a piece that its writing goes on to.
    bool waited_on(const Kept& kept) const;
    // Drops the oldest replies while the bounds are passed, the newest kept whatever its size.
    void hold_bounds(Answers& answers);
    Iterator drop(Iterator which, const std::string& why, Answers& answers);
    static void answer(Answers& answers);

    Limits limits_;
    std::vector<Kept> kept_;  // oldest first
    std::size_t bytes_ = 0;
};

}  // namespace tovalin::shell
