// The CPU time of the calling thread: what the frame benchmarks measure, a
// frame's cost to the thread that builds it, apart from the threads of the
// rasteriser.
#pragma once

#include <ctime>

namespace bench {

// Seconds of CPU time the calling thread has used so far.
inline double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace bench
