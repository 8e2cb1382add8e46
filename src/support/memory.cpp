/*
 * Has glibc's allocator hand memory back to the system; with any other C library both functions do
 * nothing.
 */
#include "support/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovalin::memory {

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void return_large_blocks_at_once() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace tovalin::memory
