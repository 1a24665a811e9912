/*
 * Checks the tempo tools of the ruler, first as plain functions fed from case tables, then through
 * whole piano roll frames. The tables cover rounding a seek position to a bar start, finding the
 * tempo at a tick, picking the marker near an x position and turning a tick into bar and beat. The
 * last test queues pointer and key input on the fixture, runs frames until it is used up, and
 * compares the tempo map and the notes' times in seconds with those taken beforehand.
 */
#include "editor/score/tempo_map.h"
#include "editor/ui/piano_roll/tempo_ruler_menu.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace editor::ui;
using editor::score::TempoPoint;
using roll_test::kGridLeft;
using roll_test::RollFixture;

constexpr std::uint32_t kMaxTick = std::numeric_limits<std::uint32_t>::max();

TEST(TempoRulerMenu, BarTickRoundsUpToTheNextBarStart) {
    // A bar is ppq * beats ticks, so 500 at 480 and 4 goes up to 1920. The fraction is dropped
    // first: 1920.9 stays at 1920, while 1921 goes on to 3840. Negative and NaN seeks give 0, zero
    // beats count as one, and zero ppq leaves the tick at 10. Results past 32 bits, such as 70000
    // * 70000, stop at kMaxTick instead of wrapping.
    const struct {
        double seek;
        std::uint32_t ppq;
        std::uint32_t beats;
        std::uint32_t expected;
    } cases[] = {
        {500, 480, 4, 1920},     {0, 480, 4, 0},      {1920, 480, 4, 1920}, {1920.9, 480, 4, 1920},
        {1921, 480, 4, 3840},    {500, 480, 3, 1440}, {-5, 480, 4, 0},      {std::nan(""), 480, 4, 0},
        {5e9, 480, 4, kMaxTick}, {10, 480, 0, 480},   {10, 0, 4, 10},       {10, 70000, 70000, kMaxTick},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ruler_bar_tick(c.seek, c.ppq, c.beats), c.expected)
            << c.seek << " at " << c.ppq << " ppq, " << c.beats << " beats";
    }
}

// A point's tempo holds from its own tick up to the next point, so 1919 still has 100 and 1920
// already 150. A tempo that is not finite and positive falls back to 120, as does an empty map.
TEST(TempoRulerMenu, TempoInForce) {
    const std::vector<TempoPoint> two = {{0, 100}, {1920, 150}};
    const std::vector<TempoPoint> late = {{960, 90}};
    const struct {
        const char* name;
        std::vector<TempoPoint> map;
        std::uint32_t tick;
        double bpm;
    } cases[] = {
        {"the default map", editor::score::default_tempo_map(), 500, 120},
        {"before the second point", two, 1919, 100},
        {"on the second point", two, 1920, 150},
        {"before every point: the first", late, 0, 90},
        {"a negative tempo", {{0, -5}}, 10, 120},
        {"zero", {{0, 0}}, 10, 120},
        {"infinite", {{0, std::numeric_limits<double>::infinity()}}, 10, 120},
        {"not a number", {{0, std::nan("")}}, 10, 120},
        {"an empty map", {}, 10, 120},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tempo_in_force(c.map, c.tick), c.bpm) << c.name;
    }
}

TEST(TempoRulerMenu, TargetsAndLabel) {
    editor::score::ScoreDocument document;
    document.tempo_map = {{0, 120}, {440, 120}, {640, 120}, {3840, 140}};
    editor::score::TempoIndex tempo_index;
    const TimeAxis axis = TimeAxis::of(document, kGridLeft, 0, 0.1f, tempo_index); // 10 ticks a pixel
    // The grid starts at x 56, so the marker at tick 3840 is drawn at 56 + 384. Ticks 440 and 640
    // lie at 44 and 64 pixels, both 10 away from 54, and the earlier one wins the tie. The bar
    // tick 5760 passes through unchanged.
    const struct {
        const char* name;
        float x;
        TempoMenuTarget expected;
    } cases[] = {
        {"10 pixels from the marker at 3840", 56 + 384 + 10, {1, 3840, 5760}},
        {"far from every marker", 56 + 250, {0, 0, 5760}},
        {"halfway between two: the first", 56 + 54, {1, 440, 5760}},
        {"28 pixels is too far", 56 + 384 + 28, {0, 0, 5760}},
        {"near tick 0", 57, {1, 0, 5760}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tempo_menu_target_at(axis, c.x, 5760), c.expected) << c.name;
    }
    // With a marker hit the operation uses the marker's tick, without one the bar tick; a first
    // value of 2 gives 0.
    EXPECT_EQ(tempo_menu_operation_tick({1, 3840, 5760}), 3840u);
    EXPECT_EQ(tempo_menu_operation_tick({0, 0, 5760}), 5760u);
    EXPECT_EQ(tempo_menu_operation_tick({2, 7, 5760}), 0u);

    // Bars and beats count from 1: 7200 / (480 * 3) is 5 whole bars, hence bar 6. A bar length of
    // zero gives bar 1, beat 1.
    EXPECT_EQ(tempo_menu_bar_beat(1920, 480, 4), (BarBeat{2, 1}));
    EXPECT_EQ(tempo_menu_bar_beat(0, 480, 4), (BarBeat{1, 1}));
    EXPECT_EQ(tempo_menu_bar_beat(7200, 480, 3), (BarBeat{6, 1}));
    EXPECT_EQ(tempo_menu_bar_beat(500, 480, 4), (BarBeat{1, 2}));
    EXPECT_EQ(tempo_menu_bar_beat(1920, 0, 4), (BarBeat{1, 1}));
    EXPECT_EQ(tempo_menu_bar_beat(1920, 480, 0), (BarBeat{1, 1}));
    EXPECT_EQ(tempo_menu_bar_beat(1920, 65536, 65536), (BarBeat{1, 1})); // the bar length wraps to 0
}

// A click on the ruler at x, with Ctrl held or not; the frames' outputs
// merged.
PianoRollOutput click_ruler(RollFixture& roll, float x, bool ctrl) {
    if (ctrl) {
        KeyStroke stroke;
        stroke.scancode = 224; // left Ctrl
        stroke.pressed = true;
        stroke.modifiers.ctrl = true;
        stroke.modifiers.command = true;
        roll.ui.push(stroke);
    }
    roll.ui.move_to(x, 16);
    roll.ui.press(PointerButton::Primary, x, 16);
    roll.ui.release(PointerButton::Primary, x, 16);
    PianoRollOutput merged;
    // The click may take several frames, and the one reporting the edit or seek need not be the
    // last, so both are gathered across them.
    do {
        const PianoRollOutput out = roll.run();
        merged.edited = merged.edited || out.edited;
        if (out.seek_tick) {
            merged.seek_tick = out.seek_tick;
        }
    } while (roll.ui.has_pending_input());
    return merged;
}

TEST(TempoRulerMenu, CtrlClickAnchorsTheNextBarWithoutMovingNotes) {
    RollFixture roll;
    roll.state.zoom = 0.1f;
    roll.document.tempo_map = {{0, 120}, {1920, 90}};
    roll.add(0, 480, 60);
    roll.add(2000, 2400, 62);
    // This note spans tick 5760, so its end is timed across the new anchor.
    roll.add(5000, 6100, 64);
    const auto seconds = [&] {
        std::vector<double> out;
        for (const auto& note : roll.document.notes) {
            out.push_back(
                editor::score::tick_to_seconds(roll.document.ppq, roll.document.tempo_map, note.start_tick));
            out.push_back(
                editor::score::tick_to_seconds(roll.document.ppq, roll.document.tempo_map, note.end_tick));
        }
        return out;
    };
    const std::vector<double> before = seconds();
    roll.run(); // the window exists from its first frame on: input goes to later ones
    editor::score::TempoIndex tempo_index;
    // The axis must use the roll's own zoom and a scroll of 0, or x would land on another tick.
    const TimeAxis axis = TimeAxis::of(roll.document, kGridLeft, 0, roll.state.zoom, tempo_index);
    const float x = axis.x_of_tick(4800); // the middle of bar 3
    // A plain click seeks and leaves the tempo map alone.
    const PianoRollOutput plain = click_ruler(roll, x, false);
    EXPECT_FALSE(plain.edited);
    EXPECT_EQ(roll.document.tempo_map.size(), 2u);
    // Ctrl + click: an anchor at the start of bar 4 with the tempo in force,
    // the playhead there, and every note where it was in seconds.
    const PianoRollOutput anchored = click_ruler(roll, x, true);
    EXPECT_TRUE(anchored.edited);
    ASSERT_TRUE(anchored.seek_tick.has_value());
    EXPECT_EQ(*anchored.seek_tick, 5760.0);
    ASSERT_EQ(roll.document.tempo_map.size(), 3u);
    EXPECT_EQ(roll.document.tempo_map[2].tick, 5760u);
    EXPECT_EQ(roll.document.tempo_map[2].bpm, 90.0);
    const std::vector<double> after = seconds();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i], before[i], 1e-9) << i;
    }
}

} // namespace
