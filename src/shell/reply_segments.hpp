#pragma once
// A reply's JSON text cut into the segments that the page takes it in.
//
// The page parses a reply's JSON text; the long strings in it (pictures as data URLs) would be
// copied twice there, once when the pieces are joined and again when parsed. So string values are
// given apart: the text is cut into segments, the JSON text around them (even segments) and their
// characters, between the quotes (odd ones). The page joins the even segments with a marker string
// between them, parses that, and puts the odd segments in the markers' places: the same value, with
// those strings never copied. The characters of a segment that holds an escape are read by the page
// as a JSON string first.
//
// The text is read a piece at a time, each piece cut before the next is written. A string value
// that ends in the piece where it begins goes apart when it is long (long_string characters or
// more) and holds no escape; one that runs on into later pieces goes apart whatever it holds,
// since its first part is given before its end is known. Names of members stay in the text around.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tovalin::shell {

// A run of a segment's bytes. A segment's runs come in the order of the text.
struct SegmentRun {
    std::size_t segment;
    std::string_view bytes;
};

// Where the text's pieces go into segments: the runs of each piece, numbered on from the piece
// before.
class ReplySegments {
public:
    explicit ReplySegments(std::size_t long_string) : long_string_(long_string) {}

    struct Cut {
        std::vector<SegmentRun> runs;  // the piece's bytes, none empty, in order
        std::vector<std::size_t> escaped;  // the odd segments found in this piece to hold an escape
    };

    // Cuts the text's next piece, which the runs point into.
    Cut next(std::string_view piece);

private:
    // Where the piece before ended.
    enum class Place {
        text,          // in the JSON text around strings
        name,          // in a member's name
        value_opened,  // right after the opening quote of a string value
        value_apart,   // in the characters of a string value given apart
    };

    // A piece being cut: its runs so far, and where its current run starts.
    struct Reading {
        std::string_view piece;
        Cut cut;
        std::size_t run_start = 0;
    };

    // Each goes on from `at` in the piece, where the text stands at place_, to where the next place
    // begins; kNowhere once the piece ends first.
    std::size_t through_text(Reading& reading, std::size_t at);
    std::size_t through_name(Reading& reading, std::size_t at);
    std::size_t through_opened_value(Reading& reading, std::size_t at);
    std::size_t through_value_apart(Reading& reading, std::size_t at);
    // The run so far ends at `at`, where the next segment begins.
    void switch_segment(Reading& reading, std::size_t at);

    static constexpr std::size_t kNowhere = std::string_view::npos;

    std::size_t long_string_;
    std::size_t segment_ = 0;
    Place place_ = Place::text;
    bool after_backslash_ = false;  // the piece before ended in a string, on an escape's backslash
    bool segment_escaped_ = false;  // the string value given apart holds an escape
    std::vector<bool> in_object_;   // the containers open, innermost last: true for an object
    bool before_name_ = false;      // in an object, where a member's name comes next
};

}  // namespace tovalin::shell
