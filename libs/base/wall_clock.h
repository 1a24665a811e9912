// The wall clock, for times that are stored or shown (records of when
// something was written, names unique across runs). It can be set back or
// jump, so durations and deadlines use base/monotonic_clock.h instead.
#pragma once

#include <chrono>
#include <cstdint>

namespace base {

// Whole `Duration` units (std::chrono::seconds, milliseconds, nanoseconds)
// from the Unix epoch to now on the system clock; 0 when the clock reads
// earlier than the epoch.
template <class Duration> std::uint64_t unix_time_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto count = std::chrono::duration_cast<Duration>(since_epoch).count();
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

} // namespace base
