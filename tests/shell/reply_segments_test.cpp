/*
 * Feeds JSON texts to a ReplySegments in pieces of a fixed size and checks how it splits them into
 * segments, with some string values standing apart from the text around them. The helper segment()
 * carries one reader through all pieces, glues the runs of equal segment number together and
 * gathers the numbers of the segments reported as escaped. The cases then compare both lists with
 * what is expected, while the helper itself checks that the runs add up to the input.
 */
#include "shell/reply_segments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovalin::shell {
namespace {

struct Segmented {
    // Indexed by the segment number that the runs carry, which counts on across pieces instead of
    // starting again in each.
    std::vector<std::string> segments;
    std::vector<std::size_t> escaped;
};

// The text cut into pieces of `piece_bytes` and read by one ReplySegments: the segments its runs
// make, and the segments it found escaped.
Segmented segment(const std::string& text, std::size_t piece_bytes, std::size_t long_string = 10) {
    // One reader serves the whole text, since a string, a name or an escape may begin in one piece
    // and end in the next.
    ReplySegments reader(long_string);
    Segmented out;
    std::string joined;
    for (std::size_t at = 0; at < text.size(); at += piece_bytes) {
        const std::string piece = text.substr(at, piece_bytes);
        const auto cut = reader.next(piece);
        for (const auto& run : cut.runs) {
            EXPECT_FALSE(run.bytes.empty());
            EXPECT_GE(run.segment + 1, out.segments.size()) << "a run of a segment already ended";
            // A run continues the last segment or opens a later one, so growing the list here
            // never disturbs text already gathered.
            if (run.segment >= out.segments.size()) out.segments.resize(run.segment + 1);
            out.segments[run.segment] += run.bytes;
            joined += run.bytes;
        }
        out.escaped.insert(out.escaped.end(), cut.escaped.begin(), cut.escaped.end());
    }
    EXPECT_EQ(joined, text) << "the runs are the text";
    return out;
}

// Which strings go apart, as the text's pieces come: long values within a piece, when they hold no
// escape; any value that runs on past its piece, its escapes noted; never a member's name.
TEST(ReplySegments, GivesStringValuesApart) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t piece_bytes;
        std::vector<std::string> segments;
        std::vector<std::size_t> escaped = {};
    };
    // With the limit at 10, "0123456789" is just long enough to go apart within a piece, while
    // "short" stays in the text. Across pieces the length no longer counts: cut at 4,
    // `["abcdefgh",1]` comes as `["ab`, `cdef`, `gh",` and `1]`, and its 8-byte value still goes
    // apart. In `[1,"abc"]` the quote ends the first piece but the value lies whole in the second,
    // so it stays in the text.
    const Case cases[] = {
        {"one piece: long values apart, names, short values and escaped ones in the text",
         R"({"a":"0123456789","abcdefghijkl":"x","b":["short","ABCDEFGHIJ","es\"caped0123"],"c" : "9876543210"})",
         1000,
         {R"({"a":")", "0123456789", R"(","abcdefghijkl":"x","b":["short",")", "ABCDEFGHIJ",
          R"(","es\"caped0123"],"c" : ")", "9876543210", R"("})"}},
        {"objects within arrays", R"([{"k":"abcdefghijk"},{"k":"v","l":["ABCDEFGHIJK"]}])", 1000,
         {R"([{"k":")", "abcdefghijk", R"("},{"k":"v","l":[")", "ABCDEFGHIJK", R"("]}])"}},
        {"a short value across pieces", R"(["abcdefgh",1])", 4, {R"([")", "abcdefgh", R"(",1])"}},
        {"a value across several pieces", R"(["0123456789abcdef"])", 4, {R"([")", "0123456789abcdef", R"("])"}},
        {"a name across pieces", R"({"abcdefgh":1,"ijklmnopqrstu":2})", 4, {R"({"abcdefgh":1,"ijklmnopqrstu":2})"}},
        {"a value whose quote ends a piece, ending in the next", R"([1,"abc"])", 4, {R"([1,"abc"])"}},
        {"a value whose quote ends a piece, running on", R"([1,"abcdef"])", 4, {R"([1,")", "abcdef", R"("])"}},
        {"an empty value whose quote ends a piece", R"([1,"",2])", 4, {R"([1,"",2])"}},
        {"an escape in a value across pieces", R"(["ab\"cd",2])", 4, {R"([")", R"(ab\"cd)", R"(",2])"}, {1}},
        {"a piece ending on an escape's backslash", R"(["ab\"d"])", 5, {R"([")", R"(ab\"d)", R"("])"}, {1}},
        {"a piece ending on an escaped backslash", R"(["ab\\","x"])", 5, {R"([")", R"(ab\\)", R"(",")", "x", R"("])"}, {1}},
        {"escapes in a name across pieces", R"({"a\"b\\c":"0123456789X"})", 3,
         {R"({"a\"b\\c":")", "0123456789X", R"("})"}},
        {"two values across pieces, one after the other", R"(["abcd","0123456789"])", 4,
         {R"([")", "abcd", R"(",")", "0123456789", R"("])"}},
    };
    for (const Case& c : cases) {
        const auto got = segment(c.text, c.piece_bytes);
        EXPECT_EQ(got.segments, c.segments) << c.name;
        // Escaped values that run across pieces are listed by number, as 1 for the value after the
        // opening `["`. An escape in a name, or in a value that stays in the text, is not listed.
        EXPECT_EQ(got.escaped, c.escaped) << c.name;
    }
}

}  // namespace
}  // namespace tovalin::shell
