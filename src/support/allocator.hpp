#pragma once
// The allocator's handling of large blocks: memory freed after a large reply handed back to the
// system, and fresh memory for one taken in huge pages.

#include <cstddef>

namespace tovalin::allocator {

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

}  // namespace tovalin::allocator
