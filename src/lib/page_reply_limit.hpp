#pragma once
// The largest reply the window's page can take, which the programs that answer as the window does
// give their application handle.

#include <cstdint>

namespace tovalin {

// The page gathers a reply into one string of its script engine (JavaScriptCore) before it parses
// it, and such a string holds at most 2^31 - 1 characters; a reply is ASCII, one character a byte.
inline constexpr std::uint64_t kLongestPageString = (std::uint64_t{1} << 31) - 1;

// Bytes of available memory that each byte of a reply needs: a process of its own holds the text
// once while it is built (the window's program, only the pieces the page has not taken yet), and
// the page's process about three times over once it has parsed it; one more is left to the rest of
// the machine.
inline constexpr std::uint64_t kMemoryPerReplyByte = 5;

// The most bytes of a reply the page can take now: kLongestPageString, or less when the memory
// available (MemAvailable, else the free physical memory) holds fewer than kMemoryPerReplyByte
// times as many.
std::uint64_t largest_page_reply();

}  // namespace tovalin
