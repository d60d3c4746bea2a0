#pragma once

// This process's memory as the kernel and the allocator count it.

#include <cstdint>

namespace bench {

struct ProcessMemory {
    std::int64_t residentBytes = 0; // VmRSS
    std::int64_t peakBytes = 0;     // VmHWM: the most resident at any time so far
    std::int64_t heapBytes = 0;     // allocated through malloc and not freed

    static ProcessMemory now();
};

} // namespace bench
