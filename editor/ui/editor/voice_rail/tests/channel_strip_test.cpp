/*
 * Tests one voice's level meter, fader, pan knob and mute/solo buttons at two levels. The law and
 * layout tests pass plain numbers to the functions that compute segments, angles and drags. The
 * ChannelStrip tests go through StripFixture, which draws the widgets in a headless ImGui window,
 * lets them edit its own gain, pan, mute and solo fields, and records where each widget landed.
 * Input takes effect only when run() draws a frame, and the recorded centres are zero until the
 * first run(), so a test draws once before it aims the pointer.
 */
#include "editor/ui/editor/voice_rail/channel_strip.h"

#include "editor/ui/editor/voice_rail/rail_colors.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace editor::ui::voice_rail {
namespace {

// The paint test tells segments apart by colour alone, so this must differ from the rail's blue,
// red and unlit colours.
constexpr Rgba8 kStripTestGreen{5, 150, 105, 255};

TEST(MeterLaw, LitSegmentsColoursAndHoverText) {
    struct MeterCase {
        float level;
        int lit;
        const char* hover;
        // Colours of segments 7, 8 and 9 (0-based) when lit.
        Rgba8 upper[3];
    };
    // Worked example: 0.5 is 20*log10(0.5) = -6.02 dB, above the ninth threshold (-9 dB) and below
    // the tenth (-3 dB), so nine segments light. The text turns to -inf somewhere between 1e-5
    // (-100 dB) and 5e-7 (about -126 dB); negative and NaN levels read the same way. The top two
    // segments are blue at 1.0 and red at 1.5, so their colour depends on the level as well as on
    // the position.
    const MeterCase cases[] = {
        {0.0f, 0, "-inf", {}},
        {1e-5f, 0, "-100.0dB", {}},
        {5e-7f, 0, "-inf", {}},
        {-0.5f, 0, "-inf", {}},
        {std::nanf(""), 0, "-inf", {}},
        {0.0015f, 1, "-56.5dB", {}},
        {0.5f, 9, "-6.0dB", {kRailBlue, kRailBlue, kUnlitSegment}},
        {1.0f, 10, "0.0dB", {kRailBlue, kRailBlue, kRailBlue}},
        {1.5f, 10, "3.5dB", {kRailBlue, kRailRed, kRailRed}},
        {1000.0f, 10, "60.0dB", {kRailBlue, kRailRed, kRailRed}},
    };
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.hover);
        EXPECT_EQ(meter_lit_count(c.level), c.lit);
        EXPECT_EQ(meter_hover_text(c.level), c.hover);
        for (int i = 0; i < 10; ++i) {
            const Rgba8 color = meter_segment_color(i, c.level, kStripTestGreen);
            // The lit count is tested first, so `upper` is read only for lit segments from index 7
            // on. The cases that light fewer than eight segments can therefore leave it empty.
            if (i >= c.lit) {
                EXPECT_EQ(color, kUnlitSegment) << i;
            } else if (i < 7) {
                EXPECT_EQ(color, kStripTestGreen) << i;
            } else {
                EXPECT_EQ(color, c.upper[i - 7]) << i;
            }
        }
    }
    // Segment k (1-based) lights from about 6k - 63 dB.
    EXPECT_EQ(meter_lit_count(std::pow(10.0f, -57.5f / 20)), 0);
    // Each pair of levels sits half a dB either side of a threshold, -57 dB for the first segment
    // and -3 dB for the last, so rounding in pow cannot tip the count.
    EXPECT_EQ(meter_lit_count(std::pow(10.0f, -56.5f / 20)), 1);
    EXPECT_EQ(meter_lit_count(std::pow(10.0f, -3.5f / 20)), 9);
    EXPECT_EQ(meter_lit_count(std::pow(10.0f, -2.5f / 20)), 10);
}

// Ten segments share the height with nine gaps of 0.75: (44 - 6.75) / 10 = 3.725 points each, a
// pitch of 4.475. The same 0.75 is taken off the left and right edges, giving 10.75 and 16.73.
// Index 0 is the bottom segment.
TEST(MeterLaw, SegmentGeometryOfA44PointMeter) {
    const ImVec2 min(10, 100);
    const ImVec2 max(17.48f, 144);
    const SegmentRect bottom = meter_segment_rect(min, max, 0);
    EXPECT_FLOAT_EQ(bottom.max.y, 144);
    EXPECT_NEAR(bottom.min.y, 144 - 3.725f, 1e-4);
    EXPECT_FLOAT_EQ(bottom.min.x, 10.75f);
    EXPECT_FLOAT_EQ(bottom.max.x, 16.73f);
    const SegmentRect top = meter_segment_rect(min, max, 9);
    EXPECT_NEAR(top.max.y, 144 - 9 * 4.475f, 1e-4);
    // Nine pitches and one segment, 40.275 + 3.725, add up to 44, so the top segment ends on the
    // meter's upper edge.
    EXPECT_NEAR(top.min.y, 100, 1e-4);
    // A meter too short for ten segments keeps them 1 point high.
    const SegmentRect squeezed = meter_segment_rect(ImVec2(0, 0), ImVec2(8, 10), 1);
    // An even share would be (10 - 6.75) / 10 = 0.325 points, so the minimum of 1 applies. The gap
    // stays 0.75, which puts the bottom of segment 1 at 1.75 above the meter's bottom.
    EXPECT_FLOAT_EQ(squeezed.max.y - squeezed.min.y, 1.0f);
    EXPECT_FLOAT_EQ(squeezed.max.y, 10 - 1.75f);
}

TEST(StripLayout, ColumnsOfTheFixedMetrics) {
    const StripColumns columns = strip_columns(StripMetrics{});
    EXPECT_FLOAT_EQ(columns.side, 16);
    EXPECT_FLOAT_EQ(columns.meter_x, 18);
    // 16 + 11.48 + 2.71875 + 2.
    EXPECT_NEAR(columns.fader_x, 32.19875f, 1e-4);
}

// Angles are in radians and grow clockwise, because y points down on screen: -1 sits at the lower
// left (135 degrees), 0 straight up (270) and 1 at the lower right (405). A value of 5 is held at
// the right end.
TEST(KnobLaw, ValueAngles) {
    const float pi = 3.14159265f;
    EXPECT_NEAR(knob_value_angle(-1), 3 * pi / 4, 1e-5);
    EXPECT_NEAR(knob_value_angle(0), 3 * pi / 2, 1e-5);
    EXPECT_NEAR(knob_value_angle(1), 9 * pi / 4, 1e-5);
    EXPECT_NEAR(knob_value_angle(5), 9 * pi / 4, 1e-5);
    // 125 points upward turn full left to full right, 62.5 to the centre.
    EXPECT_FLOAT_EQ(dragged_pan(-1, -125), 1);
    // The range of 2 over 125 points makes 0.016 per point: -1 + 62.5 * 0.016 = 0. In the next
    // check 0.5 - 100 * 0.016 = -1.1 is held at -1.
    EXPECT_NEAR(dragged_pan(-1, -62.5f), 0, 1e-6);
    EXPECT_FLOAT_EQ(dragged_pan(0.5f, 100), -1);
    // H/2 upward from unity is full gain; H downward from full is silence.
    EXPECT_FLOAT_EQ(dragged_gain(1, -22, 44), 2);
    // Gain runs from 0 to 2 over the fader's height, so 44 points down take 2 * 44 / 44 = 2 off.
    // The check after it shows that even a move of zero brings 3 down to the limit of 2.
    EXPECT_FLOAT_EQ(dragged_gain(2, 44, 44), 0);
    EXPECT_FLOAT_EQ(dragged_gain(3, 0, 44), 2);
}

// One card's strip drawn at (kStripLeft, kStripTop) in a headless context.
constexpr float kStripLeft = 100;
constexpr float kStripTop = 300;

// Plays the caller's part: it owns the values that the widgets edit and keeps the changed flags
// they return. Each run() overwrites both flags, so a test must read them right after the frame it
// cares about.
struct StripFixture {
    test_support::ImGuiHarness ui;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    float level = 0.0f;
    Rgba8 meter_color = kStripTestGreen;
    bool gain_changed = false;
    bool pan_changed = false;
    ImVec2 fader_centre;
    ImVec2 knob_centre;
    ImVec2 mute_centre;
    ImVec2 solo_centre;

    StripFixture() {
        ImGuiStyle& style = ImGui::GetStyle();
        // Anti-aliased shapes carry extra fringe vertices outside their edges. Without them the
        // vertex positions mark the edges that the paint and knob tests measure.
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        style.AntiAliasedFill = false;
        // With no padding or border the first row starts at the window's corner, which lets the
        // paint test take kStripTop as the top of the meter.
        style.WindowPadding = ImVec2(0, 0);
        style.WindowBorderSize = 0;
        style.ItemSpacing = ImVec2(0, 2);
    }

    // Draws one frame from the current fields and stores what the widgets return. The cursor is
    // read before each row because drawing a widget moves it on to the next one. When `drawn` is
    // given, it receives a copy of the frame's geometry.
    void run(roll_test::Drawn* drawn = nullptr) {
        ui.frame([&](const FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(kStripLeft, kStripTop));
            ImGui::SetNextWindowSize(ImVec2(200, 200));
            ImGui::Begin("strip_test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            const StripMetrics metrics;
            const ImVec2 row = ImGui::GetCursorScreenPos();
            gain_changed = show_meter_and_fader(metrics, kFaderHeight, level, meter_color,
                                                settings::UiLanguage::English, gain);
            const StripColumns columns = strip_columns(metrics);
            fader_centre =
                ImVec2(row.x + columns.fader_x + metrics.fader_width / 2, row.y + kFaderHeight / 2);
            const ImVec2 knob_row = ImGui::GetCursorScreenPos();
            pan_changed = show_pan_control(metrics, settings::UiLanguage::English, pan);
            knob_centre = ImVec2(knob_row.x + metrics.card_width / 2, knob_row.y + metrics.knob_size / 2);
            const ImVec2 buttons = ImGui::GetCursorScreenPos();
            show_mute_solo(metrics, settings::UiLanguage::English, mute, solo);
            mute_centre = ImVec2(buttons.x + metrics.button_width / 2, buttons.y + 9);
            // The solo button comes after the mute button and one gap, so its middle is 1.5 button
            // widths plus the gap from the left of the row.
            solo_centre = ImVec2(buttons.x + metrics.button_width * 1.5f + metrics.gap, buttons.y + 9);
            if (drawn != nullptr) {
                const ImDrawList& list = *ImGui::GetWindowDrawList();
                // Copied before End(), while this window is still the current one, and by value
                // because ImGui reuses its draw buffers in later frames.
                drawn->vertices.assign(list.VtxBuffer.Data, list.VtxBuffer.Data + list.VtxBuffer.Size);
                drawn->indices.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
                drawn->white_uv = ImGui::GetIO().Fonts->TexUvWhitePixel;
            }
            ImGui::End();
        });
    }

    // Drags with the primary button from `from` by `steps` moves of (0, dy).
    void drag(ImVec2 at, float dy, int steps = 1) {
        // Whole points: the input layer places the pointer on whole points.
        const ImVec2 from(std::round(at.x), std::round(at.y));
        // Hover, press, each move and the release get a frame of their own, so the widget sees the
        // press on an item already hovered and then one movement per frame, `steps` * `dy` in
        // total.
        ui.move_to(from.x, from.y);
        run();
        ui.press(PointerButton::Primary, from.x, from.y);
        run();
        float y = from.y;
        for (int i = 0; i < steps; ++i) {
            y += dy;
            ui.move_to(from.x, y);
            run();
        }
        ui.release(PointerButton::Primary, from.x, y);
        run();
    }

    void click(ImVec2 at, std::uint8_t clicks = 1) {
        ui.move_to(at.x, at.y);
        run();
        ui.press(PointerButton::Primary, at.x, at.y, clicks);
        run();
        ui.release(PointerButton::Primary, at.x, at.y, clicks);
        run();
    }

    // Half a second without input, so that the next press starts a fresh
    // click count.
    void settle() {
        // Thirty frames make half a second at 1/60 s each, longer than ImGui's default
        // double-click time of 0.3 s.
        for (int i = 0; i < 30; ++i) {
            run();
        }
    }

    // Two clicks in quick succession; true when the second press changed the
    // gain or the pan.
    bool double_click(ImVec2 at) {
        settle();
        click(at);
        ui.press(PointerButton::Primary, at.x, at.y, 2);
        run();
        // Read before the release, whose frame overwrites both flags.
        const bool changed = gain_changed || pan_changed;
        ui.release(PointerButton::Primary, at.x, at.y, 2);
        run();
        return changed;
    }
};

TEST(ChannelStrip, MeterPaintsTheLitSegmentsInTheirColours) {
    struct PaintCase {
        float level;
        Rgba8 meter_color;
        int lower; // segments in the meter colour
        int blue;
        int red;
    };
    // The muted case works out as 0.35 * 0.5 = 0.175, about -15.1 dB: just under the eighth
    // threshold of -15 dB, so seven segments light and none of them is blue.
    const PaintCase cases[] = {
        {0.0f, kStripTestGreen, 0, 0, 0},
        {0.5f, kStripTestGreen, 7, 2, 0},
        {1.0f, kStripTestGreen, 7, 3, 0},
        {1.5f, kStripTestGreen, 7, 1, 2},
        // A muted voice: slate at 0.35 of the level.
        {0.35f * 0.5f, kRailSlate, 7, 0, 0},
    };
    StripFixture strip;
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.level);
        strip.level = c.level;
        strip.meter_color = c.meter_color;
        strip.run();
        roll_test::Drawn drawn;
        strip.run(&drawn);
        const float meter_bottom = kStripTop + kFaderHeight;
        // Despite its name this yields the whole bounding box of a colour, or nothing when the
        // frame has no vertex in it.
        auto top_of = [&](Rgba8 color) { return drawn.bounds_of(Rgba8(straight_from_premultiplied(color))); };
        // Each colour covers a run of whole segments: its height tells how
        // many, its bottom where the run begins.
        auto segments_in = [&](Rgba8 color, int first) {
            const auto bounds = top_of(color);
            if (!bounds) {
                return 0;
            }
            EXPECT_NEAR(bounds->y1, meter_bottom - first * 4.475f, 0.01f);
            // A run of n segments has only n - 1 gaps, so one gap is added back before dividing by
            // the pitch: seven segments measure 30.575, and 31.325 / 4.475 = 7. The pitch holds
            // for a fader height of 44.
            return static_cast<int>(std::lround((bounds->y1 - bounds->y0 + 0.75f) / 4.475f));
        };
        EXPECT_EQ(segments_in(c.meter_color, 0), c.lower);
        EXPECT_EQ(segments_in(kRailBlue, 7), c.blue);
        if (c.red > 0) {
            EXPECT_EQ(segments_in(kRailRed, 8), c.red);
        } else {
            EXPECT_FALSE(top_of(kRailRed).has_value());
        }
        const auto unlit = top_of(kUnlitSegment);
        const int lit = c.lower + c.blue + c.red;
        if (lit == 10) {
            EXPECT_FALSE(unlit.has_value());
        } else {
            // The unlit segments must fill the rest of the meter up to its top. The assertion ends
            // the test before an empty result is dereferenced.
            ASSERT_TRUE(unlit.has_value());
            EXPECT_NEAR(unlit->y0, kStripTop, 0.01f);
            EXPECT_NEAR(unlit->y1, meter_bottom - lit * 4.475f, 0.01f);
        }
    }
}

TEST(ChannelStrip, FaderFollowsVerticalDrags) {
    struct FaderCase {
        const char* label;
        float start;
        float dy;
        int steps;
        float expected;
    };
    // One point is worth 2 / 44 of gain, so two moves of -11 add 1. The limit applies to the
    // result and not to the starting value: 3.0 pulled down by 33 gives 3 - 1.5 = 1.5, where
    // clamping first would give 0.5.
    const FaderCase cases[] = {
        {"up by H/2 from unity", 1.0f, -11.0f, 2, 2.0f},
        {"down by H from full", 2.0f, 22.0f, 2, 0.0f},
        {"down by a quarter", 1.0f, 5.5f, 2, 0.5f},
        {"clamped at the top", 1.5f, -40.0f, 1, 2.0f},
        {"stored 3.0, first drag clamps", 3.0f, -1.0f, 1, 2.0f},
        {"stored 3.0, a large pull down", 3.0f, 33.0f, 1, 1.5f},
    };
    StripFixture strip;
    for (const FaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case presses the same spot. Without the pause a press could pair with the previous
        // one as a double click, which resets the gain.
        strip.settle();
        strip.gain = c.start;
        strip.run();
        strip.drag(strip.fader_centre, c.dy, c.steps);
        EXPECT_NEAR(strip.gain, c.expected, 1e-5f);
    }
}

TEST(ChannelStrip, FaderMarksChangedOnlyWhenTheGainMoved) {
    StripFixture strip;
    strip.gain = 3.0f;
    strip.run();
    // Drawn with a full fill, the stored value stays without a drag.
    strip.ui.move_to(strip.fader_centre.x, strip.fader_centre.y);
    strip.run();
    EXPECT_EQ(strip.gain, 3.0f);
    EXPECT_FALSE(strip.gain_changed);

    strip.ui.press(PointerButton::Primary, strip.fader_centre.x, strip.fader_centre.y);
    strip.run();
    // A press without movement reports no change, even with the stored gain above the range.
    EXPECT_FALSE(strip.gain_changed);
    strip.ui.move_to(strip.fader_centre.x, strip.fader_centre.y - 4);
    strip.run();
    EXPECT_TRUE(strip.gain_changed);
    EXPECT_EQ(strip.gain, 2.0f);
    // Held at the top: further upward moves change nothing.
    strip.ui.move_to(strip.fader_centre.x, strip.fader_centre.y - 8);
    strip.run();
    EXPECT_FALSE(strip.gain_changed);
    strip.ui.release(PointerButton::Primary, strip.fader_centre.x, strip.fader_centre.y - 8);
    strip.run();

    // The second press takes the gain from 2 back to unity, which counts as a change.
    EXPECT_TRUE(strip.double_click(strip.fader_centre));
    EXPECT_EQ(strip.gain, 1.0f);
    // A second double click finds unity already.
    EXPECT_FALSE(strip.double_click(strip.fader_centre));
    EXPECT_EQ(strip.gain, 1.0f);
}

TEST(ChannelStrip, KnobFollowsVerticalDragsOnly) {
    struct KnobCase {
        const char* label;
        float start;
        float dy;
        int steps;
        float expected;
    };
    // At 0.016 per point, 50 points up from -1 give -0.2. The last case shows that each frame's
    // movement is added to the current value: the first point clamps -2.984 to -1, the second
    // moves it to -0.984.
    const KnobCase cases[] = {
        {"full left to full right", -1.0f, -25.0f, 5, 1.0f},
        {"full left upward by 50", -1.0f, -25.0f, 2, -0.2f},
        {"down turns left", 0.0f, 25.0f, 1, -0.4f},
        {"stored 4.0 clamps on the first drag", 4.0f, 1.0f, 1, 1.0f},
        {"stored -3.0 clamps, then moves", -3.0f, -1.0f, 2, -1.0f + 0.016f},
    };
    StripFixture strip;
    for (const KnobCase& c : cases) {
        SCOPED_TRACE(c.label);
        strip.settle();
        strip.pan = c.start;
        strip.run();
        strip.drag(strip.knob_centre, c.dy, c.steps);
        EXPECT_NEAR(strip.pan, c.expected, 1e-4f);
    }
    // Sideways movement leaves the pan alone.
    strip.settle();
    strip.pan = 0.25f;
    strip.run();
    const ImVec2 at = strip.knob_centre;
    strip.ui.move_to(at.x, at.y);
    strip.run();
    strip.ui.press(PointerButton::Primary, at.x, at.y);
    strip.run();
    strip.ui.move_to(at.x + 40, at.y);
    strip.run();
    EXPECT_FALSE(strip.pan_changed);
    strip.ui.release(PointerButton::Primary, at.x + 40, at.y);
    strip.run();
    EXPECT_EQ(strip.pan, 0.25f);

    // The pan returns from 0.25 to the centre; the next double click finds it there and reports
    // nothing.
    EXPECT_TRUE(strip.double_click(at));
    EXPECT_EQ(strip.pan, 0.0f);
    EXPECT_FALSE(strip.double_click(at));
}

TEST(ChannelStrip, MuteAndSoloToggleTheirOwnFlag) {
    StripFixture strip;
    strip.run();
    strip.click(strip.mute_centre);
    EXPECT_TRUE(strip.mute);
    EXPECT_FALSE(strip.solo);
    strip.click(strip.solo_centre);
    EXPECT_TRUE(strip.mute);
    EXPECT_TRUE(strip.solo);
    // Clearing mute while solo stays on shows that neither button touches the other's flag.
    strip.click(strip.mute_centre);
    EXPECT_FALSE(strip.mute);
    EXPECT_TRUE(strip.solo);
}

TEST(ChannelStrip, KnobAtTheCentrePointsUpWithAnEmptyValueArc) {
    StripFixture strip;
    strip.run();
    roll_test::Drawn drawn;
    strip.run(&drawn);
    // The pink of the needle, value arc and dot stays on the vertical
    // through the centre, from the dot up to half the radius.
    const float r = StripMetrics{}.knob_size / 2 - 1;
    // Pink vertices inside the knob's square (the fader's thumb is pink too).
    std::optional<roll_test::Bounds> pink;
    for (const ImDrawVert& v : drawn.vertices) {
        // A vertex counts when it has the exact packed colour and lies within one point of the
        // knob's radius on both axes.
        if (v.col != packed(kRailPink) || std::abs(v.pos.x - strip.knob_centre.x) > r + 1 ||
            std::abs(v.pos.y - strip.knob_centre.y) > r + 1) {
            continue;
        }
        if (!pink) {
            pink = roll_test::Bounds{v.pos.x, v.pos.y, v.pos.x, v.pos.y};
        }
        pink->x0 = std::min(pink->x0, v.pos.x);
        pink->y0 = std::min(pink->y0, v.pos.y);
        pink->x1 = std::max(pink->x1, v.pos.x);
        pink->y1 = std::max(pink->y1, v.pos.y);
    }
    ASSERT_TRUE(pink.has_value());
    EXPECT_NEAR((pink->x0 + pink->x1) / 2, strip.knob_centre.x, 0.8f);
    // A value arc reaching to either side would widen the box past this limit.
    EXPECT_LT(pink->x1 - pink->x0, 3.0f);
    // Screen y grows downwards, so y0 is the highest pink point, about 0.76 of the radius plus one
    // point above the centre.
    EXPECT_NEAR(pink->y0, strip.knob_centre.y - 0.76f * r - 1.0f, 1.0f);
}

} // namespace
} // namespace editor::ui::voice_rail
