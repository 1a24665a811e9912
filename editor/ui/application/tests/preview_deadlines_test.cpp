#include "editor/ui/application/preview_deadlines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

// A clock reading well inside its range.
const base::MonotonicInstant kNow = base::MonotonicInstant() + std::chrono::hours(1000);

enum class Event { Edit, TimingResult, PitchFx };

struct DeadlineCase {
    EditorMode mode;
    Event event;
    std::uint64_t timing_ms;
    std::uint64_t pitch_ms;
    // Expected deadlines as milliseconds after kNow; none: not armed.
    std::optional<std::int64_t> timing_after;
    std::optional<std::int64_t> pitch_after;
};

PreviewDeadlines apply(const DeadlineCase& c, PreviewDeadlines start) {
    switch (c.event) {
    case Event::Edit:
        arm_after_edit(start, c.mode, kNow, c.timing_ms);
        break;
    case Event::TimingResult:
        arm_after_timing_result(start, c.mode, kNow, c.pitch_ms);
        break;
    case Event::PitchFx:
        arm_after_pitch_fx_change(start, c.mode, kNow, c.pitch_ms);
        break;
    }
    return start;
}

std::optional<base::MonotonicInstant> at(std::optional<std::int64_t> ms) {
    if (!ms) {
        return std::nullopt;
    }
    return kNow + milliseconds(*ms);
}

TEST(PreviewDeadlines, ModeByEventTable) {
    // Every case starts with both deadlines armed far away, so that a kept
    // deadline shows as the marker and a dropped one as none.
    constexpr std::int64_t kKept = 999'999;
    const std::vector<DeadlineCase> cases = {
        // The default debounces: 75 ms and 10,000 ms.
        {EditorMode::Plan, Event::Edit, 75, 10000, 75, std::nullopt},
        {EditorMode::Timing, Event::Edit, 75, 10000, 75, std::nullopt},
        {EditorMode::Pitch, Event::Edit, 75, 10000, std::nullopt, 0},
        {EditorMode::Plan, Event::TimingResult, 75, 10000, kKept, 10000},
        {EditorMode::Timing, Event::TimingResult, 75, 10000, kKept, 10000},
        {EditorMode::Pitch, Event::TimingResult, 75, 10000, kKept, 0},
        {EditorMode::Plan, Event::PitchFx, 75, 10000, std::nullopt, 10000},
        {EditorMode::Timing, Event::PitchFx, 75, 10000, std::nullopt, 10000},
        // Pitch mode waits for the smaller of the debounce and 80 ms.
        {EditorMode::Pitch, Event::PitchFx, 75, 10000, std::nullopt, 80},
        {EditorMode::Pitch, Event::PitchFx, 75, 30, std::nullopt, 30},
        {EditorMode::Pitch, Event::PitchFx, 75, 80, std::nullopt, 80},
        // A zero debounce is due at once.
        {EditorMode::Plan, Event::Edit, 0, 0, 0, std::nullopt},
    };
    for (const DeadlineCase& c : cases) {
        const PreviewDeadlines start{kNow + milliseconds(kKept), kNow + milliseconds(kKept)};
        const PreviewDeadlines got = apply(c, start);
        const PreviewDeadlines want{at(c.timing_after), at(c.pitch_after)};
        EXPECT_EQ(got, want) << "mode " << static_cast<int>(c.mode) << " event " << static_cast<int>(c.event)
                             << " timing " << c.timing_ms << " pitch " << c.pitch_ms;
    }
}

TEST(PreviewDeadlines, DeadlinesPastTheClocksRangeSaturate) {
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(deadline_after(kNow, huge), base::MonotonicInstant::max());
    EXPECT_EQ(deadline_after(base::MonotonicInstant::max(), 1), base::MonotonicInstant::max());
    EXPECT_EQ(deadline_after(base::MonotonicInstant::max(), 0), base::MonotonicInstant::max());
    // The largest debounce that still fits is kept exactly.
    const auto room = std::chrono::duration_cast<milliseconds>(base::MonotonicInstant::max() - kNow).count();
    EXPECT_EQ(deadline_after(kNow, static_cast<std::uint64_t>(room)), kNow + milliseconds(room));
    EXPECT_EQ(deadline_after(kNow, static_cast<std::uint64_t>(room) + 1), base::MonotonicInstant::max());

    PreviewDeadlines deadlines;
    arm_after_edit(deadlines, EditorMode::Plan, kNow, huge);
    EXPECT_EQ(deadlines.timing_due, base::MonotonicInstant::max());
    arm_after_pitch_fx_change(deadlines, EditorMode::Timing, kNow, huge);
    EXPECT_EQ(deadlines.pitch_due, base::MonotonicInstant::max());
    EXPECT_FALSE(deadlines.timing_due);
}

} // namespace
} // namespace editor::ui
