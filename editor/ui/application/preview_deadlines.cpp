/*
 * Turns preview events into due instants. The three arm functions overwrite fields of the caller's
 * PreviewDeadlines, and deadline_after does the clock arithmetic for the cases that wait. Arming
 * again replaces the earlier instant, so a run of edits outside Pitch mode keeps pushing the
 * timing preview back until the edits pause.
 */
#include "editor/ui/application/preview_deadlines.h"

#include <algorithm>
#include <chrono>

namespace editor::ui {

base::MonotonicInstant deadline_after(base::MonotonicInstant now, std::uint64_t ms) {
    using Duration = base::MonotonicInstant::duration;
    // The room left before the clock's last instant, in whole milliseconds.
    const Duration room = base::MonotonicInstant::max() - now;
    const auto room_ms = std::chrono::duration_cast<std::chrono::milliseconds>(room).count();
    // Comparing with the room left avoids an addition that would overflow: with 500 ms of room,
    // 500 is still added and 501 gives the last instant. It also keeps `ms` within the signed
    // range of the cast below.
    if (room_ms < 0 || ms > static_cast<std::uint64_t>(room_ms)) {
        return base::MonotonicInstant::max();
    }
    return now +
           std::chrono::duration_cast<Duration>(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

void arm_after_edit(PreviewDeadlines& deadlines, EditorMode mode, base::MonotonicInstant now,
                    std::uint64_t timing_debounce_ms) {
    if (mode == EditorMode::Pitch) {
        deadlines.timing_due.reset();
        deadlines.pitch_due = now;
    } else {
        deadlines.timing_due = deadline_after(now, timing_debounce_ms);
        deadlines.pitch_due.reset();
    }
}

void arm_after_timing_result(PreviewDeadlines& deadlines, EditorMode mode, base::MonotonicInstant now,
                             std::uint64_t pitch_debounce_ms) {
    deadlines.pitch_due = mode == EditorMode::Pitch ? now : deadline_after(now, pitch_debounce_ms);
}

void arm_after_pitch_fx_change(PreviewDeadlines& deadlines, EditorMode mode, base::MonotonicInstant now,
                               std::uint64_t pitch_debounce_ms) {
    deadlines.timing_due.reset();
    // A debounce of 300 ms becomes 80 in Pitch mode and stays 300 elsewhere; one of 50 stays 50 in
    // both cases.
    const std::uint64_t wait =
        mode == EditorMode::Pitch ? std::min(pitch_debounce_ms, kPitchFxRefreshCapMs) : pitch_debounce_ms;
    deadlines.pitch_due = deadline_after(now, wait);
}

} // namespace editor::ui
