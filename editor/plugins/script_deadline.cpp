/*
 * Stops overlong scripts by polling: the interpreter calls the installed handler while a script
 * runs, and a nonzero answer aborts it. Arming stores the limit and the start instant that the
 * handler compares with the clock.
 */
#include "editor/plugins/script_deadline.h"

#include "base/thread_stop.h"

namespace editor::plugins {

bool deadline_passed(base::MonotonicInstant start, base::MonotonicInstant now,
                     std::chrono::nanoseconds timeout) {
    const base::MonotonicClock::duration elapsed =
        now < start ? base::MonotonicClock::duration::zero() : now - start;
    // Reaching the limit counts: 5 s elapsed of 5 s is over, and a zero timeout is over at once.
    return elapsed >= timeout;
}

void ScriptDeadline::arm(JSRuntime* runtime, std::chrono::nanoseconds timeout) {
    timeout_ = timeout;
    start_ = base::MonotonicClock::now();
    JS_SetInterruptHandler(runtime, &ScriptDeadline::interrupt, this);
}

void ScriptDeadline::disarm(JSRuntime* runtime) {
    JS_SetInterruptHandler(runtime, nullptr, nullptr);
}

int ScriptDeadline::interrupt(JSRuntime*, void* opaque) {
    if (base::this_thread_stop_requested()) {
        return 1; // the thread's owner is closing: no script outlives it
    }
    const auto* deadline = static_cast<const ScriptDeadline*>(opaque);
    return deadline_passed(deadline->start_, base::MonotonicClock::now(), deadline->timeout_) ? 1 : 0;
}

} // namespace editor::plugins
