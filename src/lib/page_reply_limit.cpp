#include "lib/page_reply_limit.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tovalin {

namespace {

// MemAvailable of /proc/meminfo, the kernel's estimate of what can be taken without swapping;
// the free physical pages where that is not given; 0 when neither is known.
std::uint64_t available_memory() {
    if (std::FILE* info = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, info))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(info);
        if (found) return static_cast<std::uint64_t>(kib) * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

std::uint64_t largest_page_reply() {
    const std::uint64_t available = available_memory();
    if (available == 0) return kLongestPageString;  // not known: the page's own limit alone
    return std::min(kLongestPageString, available / kMemoryPerReplyByte);
}

}  // namespace tovalin
