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
    EXPECT_EQ(text::quoted(std::string("\n\t\r\0\x01", 5)), "\"\\n\\t\\r\\0\\u{1}\"");
    EXPECT_EQ(text::quoted("l'été"), "\"l'été\"");
}

}  // namespace
}  // namespace tovalin
