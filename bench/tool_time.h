// Anchors for benchmarks that compare with a real tool doing the same work:
// the tool runs as a child on the same input, and its best wall time of a
// few runs is what the benchmark's own time is held against.
#pragma once

#include "test_support/process.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace bench {

// The shortest of `runs` wall times of `argv` in seconds, or NaN when the
// tool is missing or fails.
inline double tool_seconds(const std::vector<std::string>& argv, int runs = 3) {
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < runs; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const test_support::RunResult result = test_support::run(argv);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        if (result.status != 0) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace bench
