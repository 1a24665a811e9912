// Counting replacements of the global operator new and delete, for the
// programs that show a code path allocates nothing or measure the memory it
// holds (benchmarks and the audio thread's probe). Link the `allocation_count` object library into such a
// program only: every other test program keeps the sanitizers' allocator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test_support::allocation_count {

// Calls of operator new (any form) since the program started, on every thread.
std::uint64_t news();

// Calls of operator new and of operator delete on a non-null pointer made
// while the calling thread was counted (see count_this_thread).
std::uint64_t counted_calls();

// Starts (true) or stops counting the calling thread's calls.
void count_this_thread(bool on);

// Bytes held through operator new now, on every thread (as the allocator
// sized the blocks), and the most held at once since the last reset_peak.
std::size_t bytes_held();
std::size_t peak_bytes_held();

// Starts a new peak at what is held now.
void reset_peak();

} // namespace test_support::allocation_count
