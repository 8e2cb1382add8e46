#pragma once
// Small text helpers shared by commands and the argument reader.

#include <string>
#include <string_view>

namespace tovalin::text {

// Removes every Unicode White_Space code point (the 25 of the Unicode character database, line ends
// included) from both ends of a UTF-8 text; nothing inside changes.
std::string_view trim(std::string_view utf8);

// A text in double quotes with escapes, as reading errors quote a found string: \" \\ \t \r \n \0,
// other control characters as \u{hex}; everything else as it stands.
std::string quoted(std::string_view utf8);

// The letters A to Z made a to z, every other byte as it is: for the engine's texts and names and
// for link schemes, where case does not count; UTF-8 text stays UTF-8.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Decodes the code point of the UTF-8 sequence that starts at `pos` into `out`; answers its length
// in bytes (1 for a stray byte, which is its own code point).
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& out);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF). File names on Linux are bytes and need not be.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence (its longest valid prefix) replaced by U+FFFD,
// so that a file path can always go into a JSON reply.
std::string lossy_utf8(std::string_view bytes);

// The same, with every code point for which `replaced` holds also made U+FFFD: for writers whose
// format or library cannot take some characters.
std::string lossy_utf8(std::string_view bytes, bool (*replaced)(char32_t));

// The 66 noncharacters: U+FDD0 to U+FDEF and the last two code points of each plane.
bool is_noncharacter(char32_t c);

}  // namespace tovalin::text
