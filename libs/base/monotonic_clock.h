// The clock of every duration, deadline and elapsed time inside a process:
// steady, never set back, meaningless across processes.
#pragma once

#include <chrono>
#include <functional>

namespace base {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicInstant = MonotonicClock::time_point;

// Where a component reads the time; tests hand it a clock they move by hand.
using MonotonicNow = std::function<MonotonicInstant()>;

} // namespace base
