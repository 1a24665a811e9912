// Writes that make no progress, for testing the code that must not wait on
// them forever.
//
// A seccomp filter in a forked child makes write(2), pwrite64(2) and
// writev(2) on every descriptor from `first_fd` up return 0 without writing,
// as a device that accepts nothing would. Standard error stays writable, so
// failures can still be reported.
#pragma once

#include <functional>

namespace test_support {

struct StalledRun {
    int status = -1;        // the body's exit status; 128 + signal when killed; -1 when it could not run
    bool timed_out = false; // the body was still running after the time limit
};

// Runs `body` in a child under the filter and returns how it ended. The
// child's return value from `body` becomes its exit status; it is killed
// after `seconds`.
StalledRun run_with_stalled_writes(const std::function<int()>& body, int first_fd = 3, unsigned seconds = 20);

} // namespace test_support
