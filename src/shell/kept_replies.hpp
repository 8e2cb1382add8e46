#pragma once
// Large replies kept for the page, which reads each one in numbered pieces under a name, several
// at a time.
//
// The page parses a reply's JSON text; the long strings in it (pictures as data URLs) would be
// copied twice there, once when the pieces are joined and again when parsed. So each long string
// whose text holds no escape is given apart: the reply is cut into segments, the JSON text around
// the long strings (even segments) and the long strings' characters (odd ones). The page joins the
// even segments with a marker string between them, parses that, and puts the odd segments in the
// markers' places: the same value, with the long strings never copied.
//
// A reply lives while the page reads it: it is dropped once each of its pieces has been given, or
// when no piece of it has been asked for a while. What is kept is bounded: past the count or the total size, the oldest
// replies are dropped (the newest is always kept: its text is already made), and the page that asks
// for one of them is told that it is no longer kept.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovalin::shell {

// What the page is told when it asks for a reply that is no longer kept.
inline constexpr std::string_view kReplyNotKeptText = "La réponse du programme n’est plus disponible. Réessayez.";

class KeptReplies {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t count;        // replies kept at most
        std::size_t bytes;        // their total size at most
        Clock::duration idle;     // a reply none of whose pieces is asked for this long is dropped
        std::size_t piece_bytes;  // the size of a piece at most (4 or more: a character fits)
        std::size_t long_string;  // a string value this long or more is a segment of its own
    };

    // The name the page asks for a text's pieces by, how many there are, and the 32 hexadecimal
    // digits of the marker that stands for a long string (which the text nowhere holds).
    struct Name {
        std::string id;
        std::size_t pieces;
        std::string marker;
    };

    // A run of a segment's bytes. A segment's runs come in the order of the pieces.
    struct Run {
        std::size_t segment;
        std::string_view bytes;
    };

    // A piece, valid while `text` is held, even once the text is no longer kept.
    struct Piece {
        std::shared_ptr<const std::string> text;
        std::vector<Run> runs;
    };

    explicit KeptReplies(Limits limits) : limits_(limits) {}

    // Keeps the text, a JSON text (of one byte at least).
    Name keep(std::string text, Clock::time_point now);

    // The piece `index` of the text kept under `id`, which renews its time; once each of its pieces
    // has been given, the text is no longer kept. Nullopt for a name not kept or an index past the
    // last piece. A piece holds whole UTF-8 characters.
    std::optional<Piece> piece(std::string_view id, std::size_t index, Clock::time_point now);

    // Drops the replies idle since before `now` minus the idle time. True while any is kept.
    bool drop_idle(Clock::time_point now);

    std::size_t count() const { return kept_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Kept {
        std::string id;
        std::shared_ptr<const std::string> text;
        std::vector<std::vector<Run>> pieces;
        std::vector<bool> given;  // by piece
        std::size_t left;         // pieces not given yet
        Clock::time_point last_read;
    };

    // The text's segments cut into pieces of piece_bytes at most, each ending on a whole character.
    std::vector<std::vector<Run>> cut(std::string_view text, const std::vector<std::size_t>& bounds) const;

    std::vector<Kept>::iterator drop(std::vector<Kept>::iterator which);

    Limits limits_;
    std::vector<Kept> kept_;  // oldest first
    std::size_t bytes_ = 0;
};

}  // namespace tovalin::shell
