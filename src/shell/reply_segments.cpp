/*
 * Cuts JSON text into numbered segments with a small state machine that keeps its place between
 * pieces. next() hands the piece from one through_ method to another according to place_, each
 * returning where the following one starts, until the piece runs out. The container stack and
 * before_name_ tell a member's name from a string value, and find_string_end finds where either
 * ends. Pieces must come in the order of the text and one object serves one text, since place,
 * stack and segment number carry over. The JSON is not validated.
 */
#include "shell/reply_segments.hpp"

#include <cstring>

namespace tovalin::shell {

namespace {

// Where a string's characters from `at` end in `text`: the offset of the closing quote (npos when
// the string runs past the text), whether an escape stands in them, and whether the text ends right
// after an escape's backslash.
struct StringEnd {
    std::size_t quote;
    bool escaped;
    bool after_backslash;
};

// `after_backslash` says that the text before `at` ended on a backslash, so the character at `at`
// is escaped and a quote there does not close the string. An empty rest hands the same state back
// for the next piece.
StringEnd find_string_end(std::string_view text, std::size_t at, bool after_backslash) {
    constexpr std::size_t npos = std::string_view::npos;
    bool escaped = false;
    if (after_backslash) {  // the escaped character comes first
        if (at == text.size()) return {npos, true, true};
        escaped = true;
        ++at;
    }
    if (at == text.size()) return {npos, escaped, false};
    // Most strings hold no escape: one search for the quote, one for a backslash before it.
    const char* begin = text.data();
    const void* quote = std::memchr(begin + at, '"', text.size() - at);
    const std::size_t end = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - begin) : text.size();
    const void* backslash = std::memchr(begin + at, '\\', end - at);
    if (!backslash) return {quote ? end : npos, escaped, false};
    for (auto i = static_cast<std::size_t>(static_cast<const char*>(backslash) - begin); i < text.size(); ++i) {
        if (text[i] == '"') return {i, true, false};
        if (text[i] == '\\' && ++i == text.size()) return {npos, true, true};
    }
    return {npos, true, false};
}

}  // namespace

ReplySegments::Cut ReplySegments::next(std::string_view piece) {
    Reading reading{piece, {}, 0};
    for (std::size_t at = 0; at != kNowhere;) {
        switch (place_) {
            case Place::text:
                at = through_text(reading, at);
                break;
            case Place::name:
                at = through_name(reading, at);
                break;
            case Place::value_opened:
                at = through_opened_value(reading, at);
                break;
            case Place::value_apart:
                at = through_value_apart(reading, at);
                break;
        }
    }
    // The rest of the piece belongs to the current segment, which the next piece may go on with
    // under the same number.
    if (reading.run_start < piece.size())
        reading.cut.runs.push_back({segment_, piece.substr(reading.run_start)});
    return std::move(reading.cut);
}

std::size_t ReplySegments::through_text(Reading& reading, std::size_t at) {
    const std::string_view piece = reading.piece;
    for (std::size_t i = at; i < piece.size(); ++i) {
        switch (piece[i]) {
            case '{':
                in_object_.push_back(true);
                before_name_ = true;
                break;
            case '[':
                in_object_.push_back(false);
                before_name_ = false;
                break;
            case '}':
            case ']':
                // Popping makes the outer container decide what the next comma means: in
                // {"a":[1,"x"],"b":2} the comma before "x" stands in an array, the one before "b"
                // in the object again. The check keeps a stray closing bracket from popping an
                // empty vector, which is undefined.
                if (!in_object_.empty()) in_object_.pop_back();
                before_name_ = false;
                break;
            case ':':
                before_name_ = false;
                break;
            case ',':
                before_name_ = !in_object_.empty() && in_object_.back();
                break;
            case '"':
                place_ = !in_object_.empty() && in_object_.back() && before_name_ ? Place::name : Place::value_opened;
                return i + 1;
            default:
                break;
        }
    }
    return kNowhere;
}

std::size_t ReplySegments::through_name(Reading& reading, std::size_t at) {
    const StringEnd end = find_string_end(reading.piece, at, after_backslash_);
    after_backslash_ = end.after_backslash;
    if (end.quote == kNowhere) return kNowhere;
    place_ = Place::text;
    return end.quote + 1;
}

std::size_t ReplySegments::through_opened_value(Reading& reading, std::size_t at) {
    if (at == reading.piece.size()) return kNowhere;  // nothing of it in this piece: decided in the next
    const StringEnd end = find_string_end(reading.piece, at, false);
    if (end.quote != kNowhere) {
        place_ = Place::text;
        // With long_string_ at 4, {"p":"abcd"} has its value from 6 to 10: segment 0 gets {"p":"
        // and segment 1 gets abcd, while the closing quote and brace go to segment 2. Both quotes
        // thus stay in the text around.
        if (end.quote - at >= long_string_ && !end.escaped) {
            switch_segment(reading, at);
            switch_segment(reading, end.quote);
        }
        return end.quote + 1;
    }
    // It runs on past this piece, which goes before its end is known: apart, whatever it holds.
    switch_segment(reading, at);
    place_ = Place::value_apart;
    segment_escaped_ = end.escaped;
    // Read after the switch, so that segment_ is already the string's own odd number.
    if (end.escaped) reading.cut.escaped.push_back(segment_);
    after_backslash_ = end.after_backslash;
    return kNowhere;
}

std::size_t ReplySegments::through_value_apart(Reading& reading, std::size_t at) {
    const StringEnd end = find_string_end(reading.piece, at, after_backslash_);
    after_backslash_ = end.after_backslash;
    // An escape may turn up pieces after the segment's first runs were given out; the flag makes
    // its number be listed once, however many escapes follow.
    if (end.escaped && !segment_escaped_) {
        reading.cut.escaped.push_back(segment_);
        segment_escaped_ = true;
    }
    if (end.quote == kNowhere) return kNowhere;
    switch_segment(reading, end.quote);
    place_ = Place::text;
    return end.quote + 1;
}

// The number goes up even when no bytes are waiting, as when a closing quote is the first byte of
// a piece. Skipping that step would swap the even and odd segments from there on.
void ReplySegments::switch_segment(Reading& reading, std::size_t at) {
    if (at > reading.run_start)
        reading.cut.runs.push_back({segment_, reading.piece.substr(reading.run_start, at - reading.run_start)});
    ++segment_;
    reading.run_start = at;
}

}  // namespace tovalin::shell
