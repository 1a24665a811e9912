#include "base/memory_policy.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace base {

namespace {

// The largest threshold glibc accepts for serving a block from the heap
// instead of its own mapping (half its 64 MiB heap size).
constexpr int kMmapThreshold = 32 << 20;
// Free memory at the top of the heap kept before any is handed back.
constexpr int kTrimThreshold = 512 << 20;

} // namespace

// Both programs make and drop buffers of tens of megabytes again and again:
// tracks, stems, mixes, stage arrays, encoded audio. By default glibc maps
// every block over 128 KiB (growing that bound as such blocks are freed) and
// unmaps it on free, so the next buffer of the same size starts on fresh
// pages: a page fault and a zeroed page per 4 KiB, most of the time of a
// stage-cache array read and of a render's own work. Serving blocks up to
// 32 MiB from the heap and keeping up to 512 MiB of freed memory lets the
// next buffer reuse pages already faulted in. Measured on a three-minute
// render (Release, load about 30 on 8 cores): the render's own time 23 ms,
// its peak memory 1.4 times its tracks, a 10 MB stage-cache array read at
// 1.3 GB/s. Turning the mappings off altogether (M_MMAP_MAX 0) made the
// render's own time 7 ms but its peak 2.0 times its tracks, past the bound
// of twice; linking mimalloc kept the peak at 1.2 times but measured slower
// (render 19 ms, the 16-stem mix 428 against 324 ms) and would replace the
// allocator the sanitizers and the counting benchmarks rely on.
void apply_memory_policy() {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

} // namespace base
