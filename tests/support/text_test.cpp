/*
 * Checks the text helpers on UTF-8 input: trimming, quoting, ASCII lowering and the replacement of
 * bytes or code points that cannot be kept. Most tests run a table of named cases and print the
 * name on failure. The two lossy tests share one case type, the first with the default call and
 * the second with a predicate that rejects further code points.
 */
#include <gtest/gtest.h>

#include "support/text.hpp"

namespace tovalin {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceFromBothEndsOnly) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // White space here is wider than ASCII: U+0085, U+00A0 and U+3000 go, but U+200B stays. Blanks
    // between other characters are kept, as in "a b".
    const Case cases[] = {
        {"empty", "", ""},
        {"only blanks", " \t\r\n", ""},
        {"ascii", "  a b  ", "a b"},
        {"no-break space and ideographic space", "\u00A0x\u3000", "x"},
        {"line and paragraph separators", "\u2028x y\u2029", "x y"},
        {"narrow no-break and en quad", "\u202F\u2000x\u200A", "x"},
        {"next line", "\u0085x\u0085", "x"},
        {"zero width space is not white space", "\u200Bx", "\u200Bx"},
        {"accents kept", " élève ", "élève"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trim(c.input), c.expected) << c.name;
}

TEST(Quoted, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(text::quoted("abc"), "\"abc\"");
    EXPECT_EQ(text::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The explicit length 5 is needed because the text holds a NUL; without it the string would
    // end after the first three characters.
    EXPECT_EQ(text::quoted(std::string("\n\t\r\0\x01", 5)), "\"\\n\\t\\r\\0\\u{1}\"");
    EXPECT_EQ(text::quoted("l'été"), "\"l'été\"");
}

TEST(AsciiLower, OnlyTheLettersAToZChange) {
    // Bytes of UTF-8 letters stay as they are: the text stays valid and "É" is not "é".
    EXPECT_EQ(text::ascii_lower("CREATE Index Été_[X]"), "create index \xC3\x89t\xC3\xA9_[x]");
    EXPECT_EQ(text::ascii_lower(""), "");
}

// A text and what lossy_utf8 makes of it.
struct LossyCase {
    const char* name;
    std::string input;
    std::string lossy;
};

TEST(Utf8, IllFormedSequencesAreReplacedByTheirLongestValidPrefix) {
    const std::string r = "\uFFFD";
    // A cut-off sequence that began well counts as one unit, so E2 82 gives one replacement. ED
    // cannot be followed by A0, so in ED A0 80 no prefix longer than a byte is valid and three
    // replacements result. In F0 9F 98 x the ASCII byte ends the sequence and survives.
    const LossyCase cases[] = {
        {"ascii and accents", "/données/été", "/données/été"},
        {"four-byte character", "\U0001F600", "\U0001F600"},
        {"latin-1 byte", "caf\xE9.sqlite", "caf" + r + ".sqlite"},
        {"lone continuation byte", "a\x80" "b", "a" + r + "b"},
        {"truncated three-byte sequence is one replacement", "\xE2\x82", r},
        {"overlong slash", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"sequence cut by an ascii byte", "\xF0\x9F\x98x", r + "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::lossy_utf8(c.input), c.lossy) << c.name;
        // Validity needs no expected column of its own: a text is valid exactly when the lossy
        // conversion leaves it unchanged.
        EXPECT_EQ(text::is_valid_utf8(c.input), c.input == c.lossy) << c.name;
    }
}

TEST(Utf8, CodePointsAWriterCannotTakeAreReplacedAsIllFormedOnesAre) {
    const std::string r = "\uFFFD";
    // Noncharacters are U+FDD0 to U+FDEF and the last two code points of each plane. Their
    // neighbours U+FDCF, U+FDF0 and U+1FFFD must come through, which pins the edges of both
    // ranges.
    const LossyCase cases[] = {
        {"before and after U+FDD0..U+FDEF", "\uFDCF\uFDD0\uFDEF\uFDF0", "\uFDCF" + r + r + "\uFDF0"},
        {"end of the first plane", "\uFFFD\uFFFE\uFFFF", r + r + r},
        {"ends of the other planes", "\U0001FFFD\U0001FFFE\U0001FFFF\U000EFFFF\U0010FFFE\U0010FFFF",
         "\U0001FFFD" + r + r + r + r + r},
        {"ill-formed bytes still one replacement each", "\xE2\x82|\xFF", r + "|" + r},
        {"ascii untouched", "abc_x0041_", "abc_x0041_"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::lossy_utf8(c.input, text::is_noncharacter), c.lossy) << c.name;
    // With a null predicate only ill-formed bytes are replaced: FF becomes U+FFFD, while the
    // well-formed U+FFFF stays.
    EXPECT_EQ(text::lossy_utf8("\xFF\uFFFF", nullptr), r + "\uFFFF");
}

}  // namespace
}  // namespace tovalin
