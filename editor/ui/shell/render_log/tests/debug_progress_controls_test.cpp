/*
 * Checks how the debug controls change the render progress model through
 * apply_debug_progress_input. The tests pass an input with one control set and then read the
 * model's fields: the forced fraction, the begin, finish and fail states, and the pushed log
 * lines. The event text lives in a string owned by the caller, which the function may empty. Where
 * time matters, a hand-moved clock is handed to the model.
 */
#include "editor/ui/shell/render_log/debug_progress_controls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace editor::ui::render_log {
namespace {

using namespace std::chrono_literals;

// The returned function captures `this`, so moving `now` is seen by a model already built on it.
// The clock must therefore outlive the model and stay at its address.
struct ControlsClock {
    base::MonotonicInstant now = base::MonotonicInstant(100s);
    base::MonotonicNow get() {
        return [this] { return now; };
    }
};

TEST(DebugProgressControls, SliderForcesTheFractionUntilCleared) {
    ControlsClock clock;
    shell::RenderProgress progress(clock.get());
    std::string field;
    apply_debug_progress_input(progress, {.slider = 0.3f}, field);
    EXPECT_EQ(progress.debug_override, 0.3f);
    EXPECT_EQ(progress.fraction, 0.3f);
    EXPECT_EQ(progress.shown_fraction(), 0.3f);

    // Reported progress yields to the override.
    progress.set_progress("working", 0.9f);
    // The status update still counts as activity: the fraction stays at 0.3 while `busy` becomes
    // true.
    EXPECT_EQ(progress.fraction, 0.3f);
    EXPECT_TRUE(progress.busy);

    apply_debug_progress_input(progress, {.clear_override = true}, field);
    EXPECT_FALSE(progress.debug_override);
    // Sends the same 0.9 again, which now gets through since no override is set.
    progress.set_progress(std::nullopt, 0.9f);
    EXPECT_EQ(progress.shown_fraction(), 0.9f);
}

struct AddTenCase {
    float fraction;
    std::optional<float> override_value;
    float shown;
    bool busy;
};

TEST(DebugProgressControls, AddTenPercentStopsAtOneAndYieldsToTheOverride) {
    // From 0.95 the step stops at 1.0 and ends the busy state; a NaN fraction also ends at 1.0. In
    // the last row the override of 0.3 hides the fraction of 0.5, so the shown value stays 0.3 and
    // the model stays busy.
    const AddTenCase cases[] = {
        {0.95f, std::nullopt, 1.0f, false}, {0.2f, std::nullopt, 0.3f, true},
        {0.0f, std::nullopt, 0.1f, true},   {1.0f, std::nullopt, 1.0f, false},
        {NAN, std::nullopt, 1.0f, false},   {0.5f, 0.3f, 0.3f, true},
    };
    for (const AddTenCase& c : cases) {
        SCOPED_TRACE(c.fraction);
        ControlsClock clock;
        shell::RenderProgress progress(clock.get());
        progress.fraction = c.fraction;
        progress.debug_override = c.override_value;
        std::string field;
        apply_debug_progress_input(progress, {.add_ten_percent = true}, field);
        // Compared with a float tolerance because 0.2 plus a tenth need not equal the literal 0.3
        // exactly.
        EXPECT_FLOAT_EQ(progress.shown_fraction(), c.shown);
        EXPECT_EQ(progress.busy, c.busy);
        EXPECT_FALSE(progress.indeterminate);
    }
}

TEST(DebugProgressControls, BeginFinishFailAndOpenLog) {
    ControlsClock clock;
    shell::RenderProgress progress(clock.get());
    std::string field;
    progress.debug_override = 0.6f;
    // Moves time on after construction, so `started` can match just if begin reads the clock
    // again.
    clock.now += 5s;
    apply_debug_progress_input(progress, {.begin = true}, field);
    EXPECT_FALSE(progress.debug_override);
    EXPECT_EQ(progress.status, "debug render");
    EXPECT_TRUE(progress.busy);
    EXPECT_TRUE(progress.indeterminate);
    EXPECT_EQ(progress.started, clock.now);

    // Set again because begin removed it; finish has to clear the override on its own.
    progress.debug_override = 0.6f;
    apply_debug_progress_input(progress, {.finish = true}, field);
    EXPECT_FALSE(progress.debug_override);
    EXPECT_EQ(progress.status, "debug done");
    EXPECT_EQ(progress.fraction, 1.0f);
    EXPECT_FALSE(progress.busy);

    // Leaves the 1.0 set by finish, so the check below shows that a failure keeps the fraction
    // reached.
    progress.set_progress(std::nullopt, 0.4f);
    apply_debug_progress_input(progress, {.fail = true}, field);
    EXPECT_EQ(progress.status, "debug failure");
    EXPECT_EQ(progress.fraction, 0.4f);
    EXPECT_FALSE(progress.busy);
    // A size of one also shows that begin and finish logged nothing. The fatal assert guards the
    // back() calls below, which are undefined on an empty log.
    ASSERT_EQ(progress.log.size(), 1u);
    EXPECT_EQ(progress.log.back().level, 3);
    EXPECT_EQ(progress.log.back().text, "debug failure");
    EXPECT_FALSE(progress.log.back().detail);

    EXPECT_FALSE(progress.log_open);
    apply_debug_progress_input(progress, {.open_log = true}, field);
    EXPECT_TRUE(progress.log_open);
}

TEST(DebugProgressControls, PushedEventsAreTrimmedAndBlankOnesKeepTheField) {
    shell::RenderProgress progress;
    std::string field = "   \t ";
    // White space alone pushes nothing and leaves the field as typed, while a successful push
    // below empties it.
    apply_debug_progress_input(progress, {.push_event = true}, field);
    EXPECT_TRUE(progress.log.empty());
    EXPECT_EQ(field, "   \t ");

    field = "  tempo changed  ";
    apply_debug_progress_input(progress, {}, field);
    EXPECT_TRUE(progress.log.empty()) << "nothing without Enter or the button";
    apply_debug_progress_input(progress, {.push_event = true}, field);
    ASSERT_EQ(progress.log.size(), 1u);
    EXPECT_EQ(progress.log.back().level, 1);
    EXPECT_EQ(progress.log.back().text, "tempo changed");
    EXPECT_FALSE(progress.log.back().detail);
    EXPECT_EQ(field, "");
}

} // namespace
} // namespace editor::ui::render_log
