#include "support/base64.hpp"

#include <array>

namespace tovalin::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_reverse() {
    std::array<int, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kReverse = make_reverse();

std::string symbol_text(std::string_view what, unsigned char byte, std::size_t offset) {
    return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::size_t encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

void encode_to(std::string& out, std::string_view bytes) {
    // Written in place after one resize: the pictures of a list are encoded straight into a reply
    // of hundreds of megabytes, where appending symbol by symbol costs a check per symbol.
    const std::size_t at = out.size();
    out.resize(at + encoded_size(bytes.size()));
    char* to = out.data() + at;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, to += 4) {
        const unsigned b0 = from[i], b1 = from[i + 1], b2 = from[i + 2];
        to[0] = kAlphabet[b0 >> 2];
        to[1] = kAlphabet[((b0 & 0x3) << 4) | (b1 >> 4)];
        to[2] = kAlphabet[((b1 & 0xF) << 2) | (b2 >> 6)];
        to[3] = kAlphabet[b2 & 0x3F];
    }
    const std::size_t rest = bytes.size() - whole;
    if (rest == 0) return;
    const unsigned b0 = from[whole], b1 = rest == 2 ? from[whole + 1] : 0;
    to[0] = kAlphabet[b0 >> 2];
    to[1] = kAlphabet[((b0 & 0x3) << 4) | (b1 >> 4)];
    to[2] = rest == 2 ? kAlphabet[(b1 & 0xF) << 2] : '=';
    to[3] = '=';
}

std::string encode(std::string_view bytes) {
    std::string out;
    encode_to(out, bytes);
    return out;
}

Result<std::string> decode(std::string_view text) {
    // Symbols, then a trailing run of "="; an "=" before the last symbol is an invalid symbol.
    std::size_t symbols = text.size();
    while (symbols > 0 && text[symbols - 1] == '=') --symbols;
    const std::size_t padding = text.size() - symbols;
    for (std::size_t i = 0; i < symbols; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (kReverse[byte] < 0) return fail(symbol_text("Invalid symbol", byte, i));
    }
    // Padding may stand only in the third and fourth places of the last group, after two or three
    // symbols: a first "=" past those places (after a whole group, after one symbol, or one too
    // many) is a symbol out of place, not a padding fault.
    const std::size_t leftover = symbols % 4;
    const std::size_t expected_padding = leftover < 2 ? 0 : 4 - leftover;
    if (padding > expected_padding) return fail(symbol_text("Invalid symbol", '=', symbols + expected_padding));
    if (leftover == 1) return fail("Invalid input length: " + std::to_string(text.size()));
    // Canonical padding: exactly what completes the last group of four, and only then.
    if (padding != expected_padding) return fail(std::string("Invalid padding"));
    if (leftover != 0) {
        const auto last = static_cast<unsigned char>(text[symbols - 1]);
        const int unused_mask = leftover == 2 ? 0xF : 0x3;
        if (kReverse[last] & unused_mask) return fail(symbol_text("Invalid last symbol", last, symbols - 1));
    }
    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(kReverse[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return out;
}

std::string_view data_url_payload(std::string_view text) {
    constexpr std::string_view kPrefix = "data:image/";
    constexpr std::string_view kMarker = ";base64,";
    if (text.size() < kPrefix.size() || !text.starts_with(kPrefix)) return text;
    const std::size_t marker = text.find(kMarker, kPrefix.size());
    if (marker == std::string_view::npos) return text;
    return text.substr(marker + kMarker.size());
}

std::string png_data_url(std::string_view bytes) {
    std::string url(kPngDataUrlPrefix);
    encode_to(url, bytes);
    return url;
}

}  // namespace tovalin::base64
