/*
 * Checks the canvas geometry, the view movement and the time axis against numbers worked out by
 * hand. Most tests build a layout from plain rectangles, pass a PianoRollState through one of the
 * view functions and compare the zoom and scroll it leaves behind; no toolkit context is set up.
 * The expected values follow from a few fixed sizes: a 32-pixel ruler, a 56-pixel key column, a
 * 72-pixel bottom strip and 18-pixel rows. Changing one of these shifts numbers in several tests.
 */
#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/time_axis.h"

#include <gtest/gtest.h>

namespace {

using namespace editor::ui;

TEST(CanvasLayout, RectanglesScrollLimitsAndFirstLayout) {
    // A 300-pixel canvas without the band: a 196-pixel grid, a maximum
    // scroll of 902 and a first scroll of 540 - 98.
    CanvasLayout layout = layout_canvas(10, 20, 610, 20 + canvas_height(300), false);
    EXPECT_EQ(layout.ruler_bottom, 52);
    EXPECT_EQ(layout.grid_top, 52);
    // The canvas ends at y 320 and the bottom strip takes 72, which leaves 248.
    EXPECT_EQ(layout.grid_bottom, 248);
    EXPECT_EQ(layout.grid_left, 66);
    EXPECT_EQ(layout.grid_height(), 196);
    // The limit is the height of all rows less the grid: 61 rows * 18 = 1098, and 1098 - 196 =
    // 902.
    EXPECT_EQ(layout.max_scroll_y(), 902);
    PianoRollState state;
    apply_first_layout(state, layout);
    EXPECT_TRUE(state.layout_initialized);
    EXPECT_EQ(state.scroll_y, 442);
    // Once is enough.
    state.scroll_y = 7;
    apply_first_layout(state, layout);
    EXPECT_EQ(state.scroll_y, 7);

    // The band moves the grid down by 12; a host offering less than 280
    // still gets 280.
    layout = layout_canvas(0, 0, 600, canvas_height(100), true);
    EXPECT_EQ(layout.max_y, 280);
    EXPECT_EQ(layout.grid_top, 44);
    EXPECT_EQ(layout.grid_height(), 280 - 44 - 72);

    // A grid of 40 pixels or less waits for a taller frame.
    PianoRollState waiting;
    // A height of 144 leaves 144 - 32 - 72 = 40 pixels of grid, exactly the size that still waits;
    // 432 is the scroll a fresh state starts with.
    apply_first_layout(waiting, layout_canvas(0, 0, 600, 144, false));
    EXPECT_FALSE(waiting.layout_initialized);
    EXPECT_EQ(waiting.scroll_y, 432);
    // A grid taller than all rows centres at the top.
    apply_first_layout(waiting, layout_canvas(0, 0, 600, 1400, false));
    // The grid is 1296 pixels high here, so 540 - 648 is negative and is limited to 0.
    EXPECT_EQ(waiting.scroll_y, 0);

    // Rows: MIDI 96 at the grid top, whole pitches at row centres.
    layout = layout_canvas(0, 0, 600, 400, false);
    EXPECT_EQ(layout.row_top(96, 0), 32);
    // MIDI 60 lies 36 rows below the top row, MIDI 96.
    EXPECT_EQ(layout.row_top(60, 432), 32 + 36 * 18 - 432);
    EXPECT_EQ(layout.pitch_y(60.0, 432), layout.row_top(60, 432) + 9);
    // Half a semitone is half a row, 9 pixels up from the row's centre, which is the row's top
    // edge.
    EXPECT_EQ(layout.pitch_y(60.5, 0), layout.row_top(60, 0));
}

// In Plan mode the band needs a preview in the Track state whose track id belongs to the active
// channel. Channels count from 0 and voice ids from 1, so channel 1 matches "voice-2" and channel
// 0 does not; a matching id without the Track state is not enough.
TEST(CanvasLayout, BakeBandShownOutsidePlanOrForTheActiveVoicesProgress) {
    PreviewTarget voice2;
    voice2.state = PreviewTarget::State::Track;
    voice2.track_id = "voice-2";
    PreviewTarget none;
    none.track_id = "voice-2";
    const editor::score::MidiChannel channel1(1);
    EXPECT_TRUE(bake_band_shown(EditorMode::Timing, nullptr, channel1));
    EXPECT_TRUE(bake_band_shown(EditorMode::Pitch, nullptr, channel1));
    EXPECT_FALSE(bake_band_shown(EditorMode::Plan, nullptr, channel1));
    EXPECT_TRUE(bake_band_shown(EditorMode::Plan, &voice2, channel1));
    EXPECT_FALSE(bake_band_shown(EditorMode::Plan, &voice2, editor::score::MidiChannel(0)));
    EXPECT_FALSE(bake_band_shown(EditorMode::Plan, &none, channel1));
}

// One row of the wheel table: the state before, the input, and then the zoom and scroll expected
// afterwards.
struct ViewCase {
    std::string name;
    PianoRollState before;
    ViewInput input;
    float zoom;
    float scroll_x;
    float scroll_y;
};

PianoRollState view(float zoom, float scroll_x, float scroll_y) {
    PianoRollState state;
    state.zoom = zoom;
    state.scroll_x = scroll_x;
    state.scroll_y = scroll_y;
    return state;
}

// Wheel input at a pointer position over the canvas layer, without modifier keys; cases add those
// through with().
ViewInput wheel(float x, float y, float dx, float dy) {
    ViewInput input;
    input.pointer_x = x;
    input.pointer_y = y;
    input.pointer_on_canvas_layer = true;
    input.scroll_dx = dx;
    input.scroll_dy = dy;
    return input;
}

// Takes the input by value, so a shared base such as ctrl_up stays unchanged when a case derives
// its own variant.
template <class F> ViewInput with(ViewInput input, F change) {
    change(input);
    return input;
}

TEST(CanvasLayout, WheelZoomAndScrollRules) {
    // Canvas 0..1000 x 0..500: grid left 56, grid 32..428 (396 high, max
    // scroll 702).
    const CanvasLayout layout = layout_canvas(0, 0, 1000, 500, false);
    // The pointer is 100 pixels right of the grid's left edge. Zooming by 1.12 keeps the time
    // under it in place: (0 + 100) * 1.12 - 100 = 12 is the new scroll. Zooming out by the inverse
    // would give about -10.7, which is limited to 0. The zoom delta of 3 is limited to 2, so the
    // scroll becomes 100 * 2 - 100 = 100.
    const ViewInput ctrl_up = with(wheel(156, 200, 0, 1), [](ViewInput& i) { i.ctrl = true; });
    const std::vector<ViewCase> cases = {
        {"ctrl wheel up zooms by 1.12 about the pointer", view(0.35f, 0, 100), ctrl_up, 0.392f, 12, 100},
        {"ctrl wheel down", view(0.35f, 0, 100), with(ctrl_up, [](ViewInput& i) { i.scroll_dy = -1; }),
         0.35f * 0.89285713f, 0, 100},
        {"command acts as ctrl", view(0.35f, 0, 100),
         with(ctrl_up,
              [](ViewInput& i) {
                  i.ctrl = false;
                  i.command = true;
              }),
         0.392f, 12, 100},
        {"a tiny ctrl wheel is no zoom", view(0.35f, 0, 100),
         with(ctrl_up, [](ViewInput& i) { i.scroll_dy = 0.1f; }), 0.35f, 0, 100},
        {"zoom at the limit changes nothing", view(4.0f, 30, 100), ctrl_up, 4.0f, 30, 100},
        {"zoom clamps at the bottom", view(0.041f, 0, 100),
         with(ctrl_up, [](ViewInput& i) { i.scroll_dy = -1; }), 0.04f, 0, 100},
        {"a zoom delta wins over ctrl", view(0.35f, 0, 100),
         with(ctrl_up, [](ViewInput& i) { i.zoom_delta = 3.0f; }), 0.7f, 100, 100},
        {"shift scrolls horizontally by 2.5 per unit", view(0.35f, 100, 100),
         with(wheel(500, 200, 0, -10), [](ViewInput& i) { i.shift = true; }), 0.35f, 125, 100},
        {"horizontal wheel scrolls by 2 per unit", view(0.35f, 100, 100), wheel(500, 200, -10, 0), 0.35f, 120,
         100},
        {"vertical wheel scrolls the rows", view(0.35f, 100, 100), wheel(500, 200, 0, 30), 0.35f, 100, 70},
        {"not past tick 0", view(0.35f, 10, 100), wheel(500, 200, 50, 0), 0.35f, 0, 100},
        {"not past the last row", view(0.35f, 0, 690), wheel(500, 200, 0, -50), 0.35f, 0, 702},
        {"not above the first row", view(0.35f, 0, 10), wheel(500, 200, 0, 50), 0.35f, 0, 0},
        {"the bottom strip counts", view(0.35f, 0, 100), wheel(20, 450, 0, 30), 0.35f, 0, 70},
        {"the ruler counts", view(0.35f, 0, 100), wheel(20, 10, 0, 30), 0.35f, 0, 70},
        {"the key column does not", view(0.35f, 0, 100), wheel(20, 200, 0, 30), 0.35f, 0, 100},
        {"another layer on top does not", view(0.35f, 0, 100),
         with(wheel(500, 200, 0, 30), [](ViewInput& i) { i.pointer_on_canvas_layer = false; }), 0.35f, 0,
         100},
        {"no pointer, no wheel", view(0.35f, 0, 100),
         with(wheel(500, 200, 0, 30), [](ViewInput& i) { i.pointer_x.reset(); }), 0.35f, 0, 100},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        PianoRollState state = c.before;
        // Wheel input returns false even when it moves the view; the pinch test below expects true
        // for a gesture that is applied.
        EXPECT_FALSE(apply_view_input(state, layout, c.input));
        EXPECT_NEAR(state.zoom, c.zoom, 1e-6);
        EXPECT_NEAR(state.scroll_x, c.scroll_x, 1e-3);
        EXPECT_NEAR(state.scroll_y, c.scroll_y, 1e-3);
    }
}

// A horizontal pinch zooms about the gesture's position and then pans by its translation, where
// content follows the fingers: moving right lowers scroll_x and moving up raises scroll_y.
TEST(CanvasLayout, PinchZoomsAndPansNearTheCanvas) {
    const CanvasLayout layout = layout_canvas(0, 0, 1000, 500, false);
    TouchGesture pinch;
    pinch.x = 156;
    pinch.y = 200;
    pinch.on_canvas_layer = true;
    pinch.zoom_x = 3.0f; // clamped to 2
    pinch.zoom_y = 1.5f;
    pinch.zoom = 1.2f;
    pinch.translate_x = 10;
    pinch.translate_y = -20;
    ViewInput input;
    input.touch = pinch;
    PianoRollState state = view(0.5f, 0, 100);
    EXPECT_TRUE(apply_view_input(state, layout, input));
    EXPECT_FLOAT_EQ(state.zoom, 1.0f);
    // Doubling the zoom about a point 100 pixels into the grid gives a scroll of 100, and the
    // translation then takes off 10.
    EXPECT_FLOAT_EQ(state.scroll_x, 100.0f - 10.0f);
    EXPECT_FLOAT_EQ(state.scroll_y, 120.0f);

    // A vertical pinch uses the uniform zoom.
    input.touch->zoom_x = 1.0f;
    input.touch->translate_x = 0;
    input.touch->translate_y = 0;
    state = view(0.5f, 0, 100);
    EXPECT_TRUE(apply_view_input(state, layout, input));
    // With no horizontal stretch the factor is the uniform 1.2, so 0.5 becomes 0.6; zoom_y is
    // still 1.5 and is not what scales the time axis.
    EXPECT_FLOAT_EQ(state.zoom, 0.6f);

    // Far from the canvas and not hovering: nothing.
    input.touch->x = 1100;
    // The gesture now lies 100 pixels beyond the right edge, and the input carries no pointer
    // position that could count as hovering.
    state = view(0.5f, 0, 100);
    EXPECT_FALSE(apply_view_input(state, layout, input));
    EXPECT_FLOAT_EQ(state.zoom, 0.5f);
}

// The scroll puts the playhead at the anchor's fraction of the grid width: 1000 - 0.18 * 600 =
// 892. Anchors are limited to 0 through 0.85, so 0.9 acts as 0.85 and -1 as 0, and a negative
// scroll becomes 0.
TEST(CanvasLayout, FollowingThePlayhead) {
    struct Case {
        float anchor;
        float playhead_px; // into the score
        float scroll_x;
    };
    // A 600-pixel grid.
    const CanvasLayout layout = layout_canvas(0, 0, 656, 400, false);
    const Case cases[] = {
        {0.18f, 1000, 892},  {0.18f, 50, 0}, {0.9f, 1000, 1000 - 0.85f * 600},
        {-1.0f, 1000, 1000}, {0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        PianoRollState state;
        // A starting scroll that no case expects shows that the result replaces the old scroll and
        // does not depend on it.
        state.scroll_x = 77;
        // The playhead's x must be given as if the view were not scrolled, just as show_piano_roll
        // computes it from an axis with scroll 0.
        follow_playhead(state, layout, layout.grid_left + c.playhead_px, c.anchor);
        EXPECT_NEAR(state.scroll_x, c.scroll_x, 1e-3);
    }
}

TEST(CanvasLayout, TimeAxisIsLinearInSeconds) {
    editor::score::ScoreDocument document;
    document.tempo_map = {{0, 120.0}, {1920, 60.0}};
    editor::score::TempoIndex tempo_index;
    const TimeAxis axis = TimeAxis::of(document, 56, 10, 0.5f, tempo_index);
    EXPECT_EQ(tempo_index.points, document.tempo_map); // a normalised map is indexed as it stands
    const float beat_at_120 = axis.x_of_tick(480) - axis.x_of_tick(0);
    const float beat_at_60 = axis.x_of_tick(2400) - axis.x_of_tick(1920);
    // A beat lasts 0.5 s at 120 and the axis has 960 pixels per second at zoom 1, so at zoom 0.5
    // it spans 240 pixels.
    EXPECT_FLOAT_EQ(beat_at_120, 240);
    EXPECT_FLOAT_EQ(beat_at_60, 2 * beat_at_120);
    // The grid's left edge of 56 less the scroll of 10.
    EXPECT_FLOAT_EQ(axis.x_of_tick(0), 46);
    // The round trip crosses the tempo change at tick 1920, so both directions must handle the
    // same segments.
    EXPECT_DOUBLE_EQ(axis.tick_at_x(axis.x_of_tick(2400)), 2400);
    EXPECT_DOUBLE_EQ(axis.tick_at_x(0), 0); // clamped at tick 0
    // A phone at 1.5 s is at tick 1440 on this map.
    EXPECT_DOUBLE_EQ(axis.tick_of_time(15'000'000), 1440);

    // An unnormalised map is normalised into the index; a ppq of 0 counts as 1
    // where it divides.
    document.tempo_map = {{480, 60.0}};
    const TimeAxis other = TimeAxis::of(document, 0, 0, 1, tempo_index);
    EXPECT_EQ(tempo_index.points.size(), 2u);
    // Normalising adds a point at tick 0 with tempo 120: the first 480 ticks take 0.5 s or 480
    // pixels, and the next 480 at tempo 60 take 1 s or 960 pixels.
    EXPECT_DOUBLE_EQ(other.x_of_tick(960), 480 + 960);
    document.ppq = 0;
    const TimeAxis zero = TimeAxis::of(document, 0, 0, 1, tempo_index);
    EXPECT_DOUBLE_EQ(zero.tick_at_x(100), 0);
    EXPECT_EQ(zero.x_of_tick(100), 0);
    TimeAxis flat = axis;
    // At zoom 0 all ticks share one x, so there is no inverse to compute and the answer is tick 0.
    flat.zoom = 0;
    EXPECT_DOUBLE_EQ(flat.tick_at_x(500), 0);
}

TEST(CanvasLayout, GridStepAndExtent) {
    using editor::score::Quantize;
    EXPECT_EQ(grid_step(480, Quantize::Quarter), 480u);
    EXPECT_EQ(grid_step(480, Quantize::Eighth), 240u);
    EXPECT_EQ(grid_step(480, Quantize::Sixteenth), 120u);
    EXPECT_EQ(grid_step(480, Quantize::ThirtySecond), 60u);
    // 4 / 8 truncates to 0; the step is kept at 1 or more so that code walking the grid can
    // advance.
    EXPECT_EQ(grid_step(4, Quantize::ThirtySecond), 1u);
    EXPECT_EQ(grid_step(0, Quantize::Quarter), 1u);
    EXPECT_EQ(score_extent(480, 0), 20u * 480);
    // The extent is the larger of 20 quarters and the end plus 4 quarters: 7000 + 1920 = 8920
    // stays below 9600, while 10000 + 1920 in the next check exceeds it.
    EXPECT_EQ(score_extent(480, 7000), 20u * 480);
    EXPECT_EQ(score_extent(480, 10000), 10000u + 4 * 480);
    // The product does not fit in 32 bits, so the extent has to be computed and returned in 64.
    EXPECT_EQ(score_extent(0xFFFFFFFFu, 0xFFFFFFFFu), 20ull * 0xFFFFFFFFu);
}

} // namespace
