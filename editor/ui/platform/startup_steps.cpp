/*
 * Times the start-up steps: each call closes the step that ran since the call before it, or since
 * static initialisation for the first, and logs its length when debug logging is on.
 */
#include "editor/ui/platform/startup_steps.h"

#include "base/monotonic_clock.h"
#include "logging/process_logging.h"

#include <chrono>

namespace editor::ui {

namespace {

// Taken as the program's static data is set up, before main runs.
const base::MonotonicInstant g_program_start = base::MonotonicClock::now();
base::MonotonicInstant g_last_step = g_program_start;

double milliseconds(base::MonotonicClock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

} // namespace

void mark_startup_step(std::string_view step) {
    const base::MonotonicInstant now = base::MonotonicClock::now();
    const base::MonotonicInstant last = g_last_step;
    // Moved on before the level check, so a step is measured from the step before it even when
    // that one was not logged.
    g_last_step = now;
    if (!logging::enabled(logging::Level::Debug, kStartupTarget)) {
        return;
    }
    logging::emit(
        logging::Level::Debug, kStartupTarget, step,
        {{"since_start_ms", milliseconds(now - g_program_start)}, {"step_ms", milliseconds(now - last)}});
}

} // namespace editor::ui
