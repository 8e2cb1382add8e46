#pragma once
// The deepest nesting of a JSON text that the program reads. Deeper texts are refused before they
// are parsed: parsing, copying and freeing a JSON value recurse once per level, and a text nested
// some 100,000 deep would overflow the stack. No call nests beyond a handful of levels.

#include <cstddef>
#include <string_view>

namespace tovalin::json {

inline constexpr std::size_t kMaxNesting = 256;

// True when arrays and objects of the JSON text nest deeper than `limit` (brackets inside strings
// do not count).
bool nests_deeper_than(std::string_view text, std::size_t limit = kMaxNesting);

}  // namespace tovalin::json
