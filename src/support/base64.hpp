#pragma once
// Base64 (RFC 4648, standard alphabet). Decoding is strict: canonical "=" padding, no white space,
// no nonzero unused bits in the last symbol; its four messages are shown to users after
// "Image invalide: ".

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin::base64 {

std::string encode(std::string_view bytes);

// The length of the encoding of that many bytes.
std::size_t encoded_size(std::size_t bytes);

// Appends the encoding to `out`. Pieces whose sizes are multiples of 3 encode, one after the
// other, to the encoding of their whole.
void encode_to(std::string& out, std::string_view bytes);

// Fails with one of: "Invalid symbol B, offset I.", "Invalid input length: N",
// "Invalid last symbol B, offset I.", "Invalid padding" (B a byte value, I an offset counted in
// base64 characters from 0, N the length of the whole base64 text).
Result<std::string> decode(std::string_view text);

// The base64 part of a picture text: after the first ";base64," when the text begins with
// "data:image/" (exact bytes) and holds that marker after it; otherwise the whole text.
std::string_view data_url_payload(std::string_view text);

inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

// kPngDataUrlPrefix and the bytes encoded, whatever format the bytes hold.
std::string png_data_url(std::string_view bytes);

}  // namespace tovalin::base64
