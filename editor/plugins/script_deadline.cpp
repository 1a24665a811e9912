#include "editor/plugins/script_deadline.h"

#include "base/thread_stop.h"

namespace editor::plugins {

namespace {

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

} // namespace

bool deadline_passed(const timespec& start, const timespec& now, const timespec& timeout) {
    if (now.tv_sec < start.tv_sec || (now.tv_sec == start.tv_sec && now.tv_nsec < start.tv_nsec)) {
        return timeout.tv_sec == 0 && timeout.tv_nsec == 0;
    }
    timespec elapsed{now.tv_sec - start.tv_sec, now.tv_nsec - start.tv_nsec};
    if (elapsed.tv_nsec < 0) {
        elapsed.tv_sec -= 1;
        elapsed.tv_nsec += 1'000'000'000;
    }
    if (elapsed.tv_sec != timeout.tv_sec) {
        return elapsed.tv_sec > timeout.tv_sec;
    }
    return elapsed.tv_nsec >= timeout.tv_nsec;
}

void ScriptDeadline::arm(JSRuntime* runtime, std::chrono::nanoseconds timeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timeout_ = {static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    start_ = monotonic_now();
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
    return deadline_passed(deadline->start_, monotonic_now(), deadline->timeout_) ? 1 : 0;
}

} // namespace editor::plugins
