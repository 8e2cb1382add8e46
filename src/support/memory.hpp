#pragma once
// Returning freed memory to the system after a large reply, and the largest reply the page can take.

#include <cstddef>
#include <cstdint>

namespace tovalin::memory {

// Replies of this size or more are large: the memory they used is handed back once they are out.
inline constexpr std::size_t kLargeReply = std::size_t{8} << 20;

// Gives the allocator's free pages back to the system. The allocator keeps freed blocks in its
// arenas for reuse; after a reply of hundreds of megabytes that would hold as much again for the
// rest of the session.
void release_free_memory();

// Blocks of 128 KiB or more come straight from the system and go straight back when freed. By
// default the allocator raises that bound to the largest block freed so far, after which pictures
// of a few hundred kilobytes are kept in its arenas once freed.
void return_large_blocks_at_once();

// Asks the system to back the memory of [data, data + size) with huge pages (2 MiB) where it can:
// a reply of hundreds of megabytes is written once into fresh memory, and with pages of 4 KiB most
// of its time goes in taking them one by one. A hint only; nothing changes where it is not heeded.
void prefer_huge_pages(void* data, std::size_t size);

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

}  // namespace tovalin::memory
