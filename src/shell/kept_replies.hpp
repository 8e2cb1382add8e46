#pragma once
// Large replies kept for the page, which reads each one piece by piece under a name.
//
// A reply lives while the page reads it: it is dropped once read whole, or when no piece of it has
// been asked for a while. What is kept is bounded: past the count or the total size, the oldest
// replies are dropped (the newest is always kept: its text is already made), and the page that asks
// for one of them is told that it is no longer kept.

#include <chrono>
#include <cstddef>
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
    };

    explicit KeptReplies(Limits limits) : limits_(limits) {}

    // Keeps the text; the name the page asks for its pieces by.
    std::string keep(std::string text, Clock::time_point now);

    // Puts the next piece of the text kept under `id` into `piece` (emptied first) and renews its
    // time; an empty piece once it has all been read, after which the text is dropped. False for a
    // name not kept. A piece holds whole UTF-8 characters.
    bool next_piece(std::string_view id, Clock::time_point now, std::string& piece);

    // Drops the replies idle since before `now` minus the idle time. True while any is kept.
    bool drop_idle(Clock::time_point now);

    std::size_t count() const { return kept_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Kept {
        std::string id;
        std::string text;
        std::size_t at;
        Clock::time_point last_read;
    };

    std::vector<Kept>::iterator drop(std::vector<Kept>::iterator which);

    Limits limits_;
    std::vector<Kept> kept_;  // oldest first
    std::size_t bytes_ = 0;
};

}  // namespace tovalin::shell
