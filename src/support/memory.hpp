#pragma once
// Returning freed memory to the system after a large reply.

#include <cstddef>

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

}  // namespace tovalin::memory
