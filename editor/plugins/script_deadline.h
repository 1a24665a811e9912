// The time limit of a script context: an interrupt handler on the runtime
// that stops a script once the limit has passed since the start instant, on
// the monotonic clock, or as soon as the owner of the thread it runs on asks
// that thread to stop (base/thread_stop.h).
#pragma once

#include "base/monotonic_clock.h"

#include <quickjs.h>

#include <chrono>

namespace editor::plugins {

// Whether `timeout` has passed between `start` and `now`. A clock that reads
// earlier than `start` counts as no time elapsed.
bool deadline_passed(base::MonotonicInstant start, base::MonotonicInstant now,
                     std::chrono::nanoseconds timeout);

class ScriptDeadline {
public:
    ScriptDeadline() = default;
    ScriptDeadline(const ScriptDeadline&) = delete;
    ScriptDeadline& operator=(const ScriptDeadline&) = delete;

    // Takes the start instant now and installs the handler on `runtime`; the
    // object must stay in place until `disarm`.
    void arm(JSRuntime* runtime, std::chrono::nanoseconds timeout);
    // Removes the handler from `runtime`.
    static void disarm(JSRuntime* runtime);

private:
    static int interrupt(JSRuntime* runtime, void* opaque);

    base::MonotonicInstant start_{};
    std::chrono::nanoseconds timeout_{};
};

} // namespace editor::plugins
