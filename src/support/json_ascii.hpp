#pragma once
// The reply writer's pure-ASCII form, for the page's bridge: the page takes an ASCII text as it is,
// where a single other character makes it widen the whole text to two bytes a character.

#include <string>

#include "support/json_args.hpp"

namespace tovalin::json {

// As write(), with every character beyond ASCII written as a \uXXXX escape (two, a surrogate pair,
// beyond U+FFFF). The value is used up as it is written: each string is freed once written, so that
// a reply of hundreds of megabytes is not held twice.
std::string write_ascii(Reply&& value);

}  // namespace tovalin::json
