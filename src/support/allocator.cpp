/*
 * Adjusts glibc's malloc and the kernel's paging; where the platform lacks the feature, a call
 * does nothing.
 */
#include "support/allocator.hpp"

#include <sys/mman.h>

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovalin::allocator {

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void return_large_blocks_at_once() {
#if defined(__GLIBC__)
    // Setting the threshold explicitly also stops glibc from adjusting it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void prefer_huge_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    // Only the whole huge pages inside the block: the advice applies to aligned ranges.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up and the end down: 6 MiB from address 3 MiB gives 4 to 8 MiB.
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (begin + size) & ~(kHugePage - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace tovalin::allocator
