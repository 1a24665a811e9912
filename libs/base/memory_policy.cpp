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
//
// Big buffers do not ask for huge pages (madvise MADV_HUGEPAGE). Where the
// kernel's huge-page defrag setting is "madvise", as Debian ships it, a
// fault in such a buffer compacts memory on the spot to find a free 2 MiB
// block, and on a virtual machine that hands free blocks back to its host a
// block is then faulted in from the host too. Measured on such a machine:
// the first touch of 69 MB took 0.1-1 s with the hint against 30 ms
// without; the 16-stem mix's first call 1.0 s against 0.15 s, a resample of
// three minutes 784 against 55 ms, while the hint saved at most 16 ms on
// later calls.
void apply_memory_policy() {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

} // namespace base
