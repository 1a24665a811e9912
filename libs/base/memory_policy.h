// How both programs' allocator treats memory they free (set once at start),
// and the page size asked for big buffers.
#pragma once

#include <cstddef>

namespace base {

// Sets the allocator's process-wide memory policy. Call it first thing in
// main, before any thread starts; a second call changes nothing.
void apply_memory_policy();

// Asks for huge pages over the whole 2 MiB pages of `bytes` bytes at `data`,
// before they are first written: a buffer of tens of megabytes then takes
// one page fault per 2 MiB instead of one per 4 KiB. A hint: smaller buffers,
// or a system without huge pages, are left as they are.
void advise_huge_pages(void* data, std::size_t bytes);

} // namespace base
