// The time limit of a script context: an interrupt handler on the runtime
// that stops a script once the limit has passed since the start instant, on
// the monotonic clock, or as soon as the owner of the thread it runs on asks
// that thread to stop (base/thread_stop.h).
#pragma once

#include <quickjs.h>

#include <chrono>
#include <ctime>

namespace editor::plugins {

// Whether `timeout` has passed between `start` and `now`: whole seconds are
// compared first, then nanoseconds. A clock that reads earlier than `start`
// counts as no time elapsed.
bool deadline_passed(const timespec& start, const timespec& now, const timespec& timeout);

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

    timespec start_{};
    timespec timeout_{};
};

} // namespace editor::plugins
