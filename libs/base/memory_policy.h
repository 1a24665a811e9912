// How both programs' allocator treats memory they free (set once at start).
#pragma once

#include <cstddef>

namespace base {

// Sets the allocator's process-wide memory policy. Call it first thing in
// main, before any thread starts; a second call changes nothing.
void apply_memory_policy();

} // namespace base
