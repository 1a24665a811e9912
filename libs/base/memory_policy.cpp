#include "base/memory_policy.h"

#include <malloc.h>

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
// pages: a page fault and a zeroed page per 4 KiB, which the profiles
// found to be most of a stage-cache array read, of a render's own work and of
// the first touch of its tracks. Serving those blocks from the heap and
// keeping freed memory lets the next buffer reuse pages already faulted in;
// the memory kept is memory the program already used.
void apply_memory_policy() {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

} // namespace base
