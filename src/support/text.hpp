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

}  // namespace tovalin::text
