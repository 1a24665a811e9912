// When the engine previews fall due. An edit does not start engine work at
// once: it arms a deadline, and the frame submits the timing preview when
// `timing_due` has passed and the pitch preview when `pitch_due` has. What
// each event arms depends on the editor mode:
//
//     mode     after an edit            after a timing result    after a pitch-effect change
//     Plan     timing after debounce    pitch after debounce     pitch after debounce
//     Timing   timing after debounce    pitch after debounce     pitch after debounce
//     Pitch    pitch now                pitch now                pitch after min(debounce, 80 ms)
//
// Instants come from the caller's monotonic clock, so tests drive time by
// hand. A deadline past the clock's range is the clock's last instant.
#pragma once

#include "base/monotonic_clock.h"
#include "editor/ui/piano_roll/editor_mode.h"

#include <cstdint>
#include <optional>

namespace editor::ui {

// The pitch-effect refresh in Pitch mode waits at most this long.
inline constexpr std::uint64_t kPitchFxRefreshCapMs = 80;

struct PreviewDeadlines {
    std::optional<base::MonotonicInstant> timing_due;
    std::optional<base::MonotonicInstant> pitch_due;

    friend bool operator==(const PreviewDeadlines&, const PreviewDeadlines&) = default;
};

// `now` plus `ms` milliseconds, the clock's last instant when that does not
// fit.
base::MonotonicInstant deadline_after(base::MonotonicInstant now, std::uint64_t ms);

// An edit: Pitch mode makes the pitch preview due now and drops the timing
// deadline; the other modes make the timing preview due after
// `timing_debounce_ms` and drop the pitch deadline.
void arm_after_edit(PreviewDeadlines& deadlines, EditorMode mode, base::MonotonicInstant now,
                    std::uint64_t timing_debounce_ms);

// A timing result of the current edit: the pitch preview due after
// `pitch_debounce_ms`, or now in Pitch mode. The timing deadline stays.
void arm_after_timing_result(PreviewDeadlines& deadlines, EditorMode mode, base::MonotonicInstant now,
                             std::uint64_t pitch_debounce_ms);

// A pitch-effect change: no timing deadline, the pitch preview due after
// `pitch_debounce_ms`, in Pitch mode after at most 80 ms.
void arm_after_pitch_fx_change(PreviewDeadlines& deadlines, EditorMode mode, base::MonotonicInstant now,
                               std::uint64_t pitch_debounce_ms);

} // namespace editor::ui
