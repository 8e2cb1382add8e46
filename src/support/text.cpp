/*
 * Works on UTF-8 held as raw bytes, with two readers of a sequence that differ in strictness.
 * decode_at goes by the lead byte alone and takes whatever follows it; trimming and quoting step
 * through a text with it. well_formed_at checks the range of each byte, and validation and the
 * lossy conversion step with it. The conversion calls decode_at only after the strict check has
 * passed, so the caller's predicate sees real code points. No state is kept between calls.
 */
#include "support/text.hpp"

#include <cstdint>
#include <cstdio>

namespace tovalin::text {
namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

// `pos` must be below s.size(), since the first byte is read before any check. Continuation bytes
// are masked, not verified.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so 2. A lone continuation
    // byte such as 0x80 matches no pattern and counts as 1.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text falls back to one byte, which keeps the loop below
    // from reading past the view.
    if (pos + len > s.size()) len = 1;
    if (len == 1) {
        out = b0;
        return 1;
    }
    // The mask drops the length bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For C3 A9, 0xC3 &
    // 0x1F is 3, then (3 << 6) | 0x29 gives 0xE9.
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    out = c;
    return len;
}

namespace {

// The length of the well-formed UTF-8 sequence at `pos`, or 0 when it is ill-formed; `bad` then
// gets the length of its longest valid prefix (at least 1).
std::size_t well_formed_at(std::string_view s, std::size_t pos, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) low = 0xA0;   // overlong
        if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) low = 0x90;   // overlong
        if (b0 == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const bool in_range = pos + i < s.size() && static_cast<unsigned char>(s[pos + i]) >= (i == 1 ? low : 0x80) &&
                              static_cast<unsigned char>(s[pos + i]) <= (i == 1 ? high : 0xBF);
        if (!in_range) {
            // For E2 82 41 the third byte fails at i = 2, so the prefix E2 82 is the bad part and
            // 41 is read afresh as the next character.
            bad = i;
            return 0;
        }
    }
    return len;
}

}  // namespace

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t c;
        const std::size_t len = decode_at(s, begin, c);
        if (!is_white_space(c)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        char32_t c;
        // The length must match exactly. After a space followed by a stray 0x80, `start` steps
        // back to the space but decodes 1 byte of 2; without this test the stray byte would be cut
        // off along with the blank.
        if (decode_at(s, start, c) != end - start || !is_white_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c;
        const std::size_t len = decode_at(s, pos, c);
        switch (c) {
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.append(s.substr(pos, len));
                }
        }
        pos += len;
    }
    out += '"';
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t bad = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t len = well_formed_at(bytes, pos, bad);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) { return lossy_utf8(bytes, nullptr); }

std::string lossy_utf8(std::string_view bytes, bool (*replaced)(char32_t)) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t bad = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        // A run of kept ASCII at once: most of any text.
        std::size_t end = pos;
        // The predicate is asked about ASCII too. A character it wants replaced ends the run, and
        // when it stands first it falls through to the general path below.
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80 &&
               !(replaced && replaced(static_cast<unsigned char>(bytes[end]))))
            ++end;
        if (end > pos) {
            out.append(bytes.substr(pos, end - pos));
            pos = end;
            continue;
        }
        const std::size_t len = well_formed_at(bytes, pos, bad);
        if (len == 0) {
            out += "\uFFFD";
            // `bad` is at least 1, so the loop moves on even over bytes that start nothing.
            pos += bad;
            continue;
        }
        char32_t c = 0;
        if (replaced && (decode_at(bytes, pos, c), replaced(c))) out += "\uFFFD";
        else out.append(bytes.substr(pos, len));
        pos += len;
    }
    return out;
}

// The mask ignores the plane and the lowest bit, so 0x1FFFE and 0x1FFFF both reduce to 0xFFFE.
bool is_noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c <= 0x10FFFF && (c & 0xFFFE) == 0xFFFE); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace tovalin::text
