/*
 * Checks how a rendered F0 curve and a note's own pitch expression become lines on the piano roll,
 * first as geometry and then as drawn vertices. The first tests call the tracing, lookup and time
 * functions directly on an unscrolled 1280x800 layout, where a tenth of a second is 96 pixels and
 * a MIDI row is 18 pixels high. The last test runs whole frames through the fixture and finds each
 * overlay by its exact colour, alpha included, so a colour changed in the drawing code must be
 * changed here too.
 */
#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/f0_trace.h"
#include "editor/ui/piano_roll/pitch_overlays.h"
#include "editor/ui/piano_roll/tests/phone_events_fixture.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace editor::ui;
using editor::phoneme::PhoneEvent;
using editor::phoneme::PhoneRole;
using editor::render_data::RenderedF0;
using roll_test::Drawn;
using roll_test::kGridLeft;
using roll_test::phone;
using roll_test::RollFixture;

constexpr float kC4 = 261.6256f; // MIDI 60
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Infinity passes a plain lower limit such as 40 Hz and NaN fails every comparison, so the two
// need separate cases below.
constexpr float kInf = std::numeric_limits<float>::infinity();

// 40 frames of 10 ms at MIDI 60 with `gap` set to `value`.
std::vector<float> curve_with(std::size_t from, std::size_t to, float value, std::size_t frames = 40) {
    std::vector<float> hz(frames, kC4);
    // The range is half-open: curve_with(20, 22, 0) silences frames 20 and 21, and frame 22 is
    // voiced again.
    for (std::size_t i = from; i < to; ++i) {
        hz[i] = value;
    }
    return hz;
}

struct TraceFacts {
    std::size_t runs = 0;
    std::size_t bridges = 0;
};

// Traces at zoom 1 without scrolling. With `out` the caller keeps the points, otherwise they go to
// a local and only the counts survive. The frame step of `f0` stays at its default, and the
// positions expected below need that to be 10 ms, which is 9.6 pixels.
TraceFacts trace(std::vector<float> hz, const std::vector<PhoneEvent>& events, F0Trace* out = nullptr) {
    editor::score::ScoreDocument document;
    editor::score::TempoIndex tempo_index;
    const CanvasLayout layout = layout_canvas(0, 0, 1280, 800, false);
    const TimeAxis axis = TimeAxis::of(document, layout.grid_left, 0, 1, tempo_index);
    editor::render_data::RenderedF0 f0;
    f0.values.assign(hz.begin(), hz.end());
    F0Trace local;
    F0Trace& t = out != nullptr ? *out : local;
    trace_f0_curve(f0, events, axis, layout, 0, t);
    return TraceFacts{t.run_ends.size(), t.bridges.size()};
}

// A bridge needs a gap of at most three unvoiced frames, a voiced frame on each side, one sounding
// phone around it and a small enough pitch step. The rows depart from the first, bridged case to
// show each of these refusing the bridge while the curve still breaks.
TEST(PitchOverlays, F0RunsBreaksAndBridges) {
    const std::vector<PhoneEvent> one_vowel = {phone("a", 1, "p1", 0, 5, 0, 1, PhoneRole::Anchor)};
    // The pause spans 0.20 to 0.22 s, exactly the two unvoiced frames.
    const std::vector<PhoneEvent> pause_in_gap = {phone("a", 1, "p1", 0, 2, 0, 3, PhoneRole::Anchor),
                                                  phone("pau", 1, "p2", 2, 2.2, 1, 3, PhoneRole::Breath),
                                                  phone("a", 1, "p3", 2.2, 5, 2, 3, PhoneRole::Anchor)};
    // The phones meet at 0.205 s, so the gap starts in "a" at frame 20 and the voice returns in
    // "o" at frame 22.
    const std::vector<PhoneEvent> two_vowels = {phone("a", 1, "p1", 0, 2.05, 0, 2, PhoneRole::Anchor),
                                                phone("o", 1, "p2", 2.05, 5, 1, 2, PhoneRole::Tail)};
    // The gap is short and lies inside one vowel, so only the step from MIDI 60 to 65 can refuse
    // the bridge.
    std::vector<float> jump = curve_with(20, 22, 0);
    for (std::size_t i = 22; i < jump.size(); ++i) {
        jump[i] = 349.2282f; // MIDI 65: five semitones up
    }
    // 40 Hz is about MIDI 27.5 and 2500 Hz about MIDI 99.1. Both count as voiced but fall outside
    // the drawn range, so even a single such frame splits the curve without a bridge.
    const struct {
        const char* name;
        std::vector<float> hz;
        std::vector<PhoneEvent> events;
        TraceFacts expected;
    } cases[] = {
        {"two unvoiced frames inside one vowel", curve_with(20, 22, 0), one_vowel, {2, 1}},
        {"a pause covers the gap", curve_with(20, 22, 0), pause_in_gap, {2, 0}},
        {"the gap ends in another phone", curve_with(20, 22, 0), two_vowels, {2, 0}},
        {"four unvoiced frames", curve_with(20, 24, 0), one_vowel, {2, 0}},
        {"three unvoiced frames", curve_with(20, 23, 0), one_vowel, {2, 1}},
        {"a gap at frame 0", curve_with(0, 2, 0), one_vowel, {1, 0}},
        {"39.9 Hz is unvoiced", curve_with(20, 21, 39.9f), one_vowel, {2, 1}},
        {"NaN is unvoiced", curve_with(20, 21, kNaN), one_vowel, {2, 1}},
        {"infinity is unvoiced", curve_with(20, 21, kInf), one_vowel, {2, 1}},
        {"40 Hz is voiced but below MIDI 35: a break, no bridge",
         curve_with(20, 21, 40.0f),
         one_vowel,
         {2, 0}},
        {"above MIDI 97: a break, no bridge", curve_with(20, 21, 2500.0f), one_vowel, {2, 0}},
        {"five semitones across the gap", jump, one_vowel, {2, 0}},
        {"no phones", curve_with(20, 22, 0), {}, {2, 0}},
        {"a single voiced frame draws nothing", {kC4}, one_vowel, {0, 0}},
    };
    for (const auto& c : cases) {
        const TraceFacts facts = trace(c.hz, c.events);
        EXPECT_EQ(facts.runs, c.expected.runs) << c.name;
        EXPECT_EQ(facts.bridges, c.expected.bridges) << c.name;
    }
    // The bridge joins the frames on both sides of the gap.
    F0Trace t;
    trace(curve_with(20, 22, 0), one_vowel, &t);
    ASSERT_EQ(t.bridges.size(), 1u);
    // Frame 19 is the last voiced one before the gap and frame 22 the first after it, so the
    // bridge is three frame steps long, not two.
    EXPECT_NEAR(t.bridges[0].first.x, kGridLeft + 19 * 9.6f, 0.01);
    EXPECT_NEAR(t.bridges[0].second.x, kGridLeft + 22 * 9.6f, 0.01);
    // With no scroll MIDI 96 is the top row: 36 rows of 18 pixels, 32 for the grid's top and 9 to
    // the middle of the row give y 689.
    EXPECT_NEAR(t.bridges[0].first.y, (96 - 60) * 18 + 32 + 9, 0.01);
    // A run's end is exclusive: frames 0 to 19 make 20 points.
    EXPECT_EQ(t.run_ends[0], 20u);
}

TEST(PitchOverlays, BridgeLookupAndFrameTimes) {
    std::vector<PhoneEvent> events = {phone("pau", 1, "p0", 0, 1, 0, 3, PhoneRole::Breath),
                                      phone("a", 1, "p1", 1, 3, 1, 3, PhoneRole::Anchor),
                                      phone("s", 1, "p2", 3, 4, 2, 3, PhoneRole::Pre)};
    // The result pairs the answer with the phone's index. A refusal gives the number of events,
    // here 3, which must not be used as an index.
    EXPECT_EQ(can_bridge_f0_gap(events, 5, 0.01), std::make_pair(false, std::size_t{3}));  // in the pause
    EXPECT_EQ(can_bridge_f0_gap(events, 10, 0.01), std::make_pair(true, std::size_t{1}));  // its start
    // Frame 30 is at 0.3 s, where "a" ends and "s" starts. A phone's end is exclusive, so "s"
    // decides.
    EXPECT_EQ(can_bridge_f0_gap(events, 30, 0.01), std::make_pair(false, std::size_t{3})); // a Pre phone
    events[1].owner_kind = editor::phoneme::kOwnerGap;
    EXPECT_EQ(can_bridge_f0_gap(events, 10, 0.01), std::make_pair(false, std::size_t{3})); // synthetic
    // Times are in units of 100 ns: 3 frames of 10 ms are 300,000. A step that is not a number
    // gives 0, and a time too large for 64 bits is held at the maximum.
    EXPECT_EQ(f0_frame_time(3, 0.01), 300'000);
    EXPECT_EQ(f0_frame_time(3, std::nan("")), 0);
    EXPECT_EQ(f0_frame_time(3, 1e300), std::numeric_limits<std::int64_t>::max());
}

TEST(PitchOverlays, VibratoOnlyCurve) {
    editor::score::ScoreDocument document;
    editor::score::Note note;
    note.midi = 60;
    // The values are depth in cents, rate in Hz, delay and fade-in in seconds: flat until 0.1 s,
    // then growing to the full 30 cents at 0.3 s.
    note.pitch_expression.vibrato = editor::score::VibratoSettings{30, 5, 0.1f, 0.2f};
    ASSERT_TRUE(draws_expression_curve(note.pitch_expression));
    editor::score::TempoIndex tempo_index;
    const CanvasLayout layout = layout_canvas(0, 0, 1280, 800, false);
    const TimeAxis axis = TimeAxis::of(document, layout.grid_left, 0, 1, tempo_index);
    // A 0.6 s note: samples every 50 ms.
    const auto points = expression_curve_points(note, 0, 6'000'000, axis, layout, 0);
    const float centre = (96 - 60) * 18 + 32 + 9;
    // Y grows downwards, so a lower pitch has a larger y. 30 cents are 5.4 pixels.
    const float cents_px = 18.0f / 100; // pixels per cent
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x, kGridLeft + 48.0f * static_cast<float>(i), 0.01) << i;
    }
    for (std::size_t i : {0, 1, 2}) {
        EXPECT_FLOAT_EQ(points[i].y, centre) << "flat for the first 0.1 s: " << i;
    }
    // 0.15 s is 0.05 s into the 0.2 s fade-in, so a quarter of 30 cents, 7.5, applies. Counted
    // from the note's start, 5 Hz has made 0.75 of a cycle there, which is a trough.
    EXPECT_NEAR(points[3].y, centre + 7.5f * cents_px, 0.01) << "a quarter of the depth at 0.15 s";
    EXPECT_NEAR(points[7].y, centre + 30 * cents_px, 0.01) << "-30 cents at 0.35 s";
    EXPECT_NEAR(points[9].y, centre - 30 * cents_px, 0.01) << "+30 cents at 0.45 s";

    const struct {
        const char* name;
        editor::score::PitchExpression expression;
        bool draws;
    } cases[] = {
        {"nothing", {}, false},
        {"a point", {{{0.5f, 20.0f}}, std::nullopt}, true},
        {"a vibrato of depth 0", {{}, editor::score::VibratoSettings{0, 5, 0, 0}}, false},
        {"a vibrato below the float epsilon", {{}, editor::score::VibratoSettings{1e-7f, 5, 0, 0}}, false},
        {"a negative depth", {{}, editor::score::VibratoSettings{-30, 5, 0, 0}}, true},
    };
    // One point is enough to draw the curve. A vibrato counts by the size of its depth, so -30
    // draws while 0 and 1e-7 do not.
    for (const auto& c : cases) {
        EXPECT_EQ(draws_expression_curve(c.expression), c.draws) << c.name;
    }
}

TEST(PitchOverlays, PendingStyleStatusAndExpressionInAFrame) {
    RollFixture roll;
    const auto id = roll.add(0, 576, 60);
    roll.document.find_note(id)->pitch_expression.vibrato = editor::score::VibratoSettings{30, 5, 0.1f, 0.2f};
    // The phone covers the whole 0.4 s curve, so the gap can be bridged. It is an Anchor because
    // the Pre role has the same pink as the vibrato curve looked for below.
    roll.events = {phone("a", id.value, "p1", 0, 6, 0, 1, PhoneRole::Anchor)};
    editor::render_data::RenderedF0 f0;
    const std::vector<float> curve = curve_with(20, 22, 0);
    f0.values.assign(curve.begin(), curve.end());
    // The plan status is Pending in every frame, so the differences between the frames come from
    // the F0 and the busy flag alone.
    const auto frame = [&](const editor::render_data::RenderedF0* rendered, bool busy) {
        Drawn drawn;
        roll.run(
            [&](PianoRollArgs& a) {
                a.mode = EditorMode::Pitch;
                a.rendered_f0 = rendered;
                a.preview_busy = busy;
                a.plan_status = PlanStatus::Pending;
            },
            &drawn);
        return drawn;
    };
    const Rgba8 blue = rgb_hex(0x3B82F6);
    const Rgba8 grey{148, 163, 184, 160};
    const Rgba8 amber = rgb_hex(0xD97706);
    const Drawn settled = frame(&f0, false);
    // The curve's vertical extent near MIDI 60, right of the tempo marker.
    const auto extent = [](const Drawn& d, Rgba8 colour) {
        // If no vertex matches, the result is about -2e9, so a missing curve fails the comparison
        // instead of passing as a thin one.
        float y0 = 1e9f;
        float y1 = -1e9f;
        for (const ImDrawVert& v : d.vertices) {
            if (v.col == packed(colour) && v.pos.x > 100 && v.pos.x < 400 && v.pos.y > 600) {
                y0 = std::min(y0, v.pos.y);
                y1 = std::max(y1, v.pos.y);
            }
        }
        return y1 - y0;
    };
    EXPECT_NEAR(extent(settled, blue), 2.0f, 0.01); // 2 pixels wide on MIDI 60's centre line
    EXPECT_FALSE(settled.bounds_of(grey).has_value());
    EXPECT_TRUE(settled.bounds_of(Rgba8{248, 250, 252, 40}).has_value()); // the veil
    EXPECT_TRUE(settled.bounds_of(amber).has_value());                    // the dashed bridge
    EXPECT_TRUE(settled.bounds_of(rgb_hex(0xDB2777)).has_value());        // the vibrato curve

    const Drawn pending = frame(&f0, true);
    EXPECT_NEAR(extent(pending, grey), 1.6f, 0.01);
    const auto blue_near_curve = [&](const Drawn& d) {
        return std::count_if(d.vertices.begin(), d.vertices.end(), [&](const ImDrawVert& v) {
            return v.col == packed(blue) && v.pos.y > 600 && v.pos.y < 720;
        });
    };
    // The count above 0 in the settled frame shows that the probe does see the curve, which gives
    // the 0 of the pending frame its meaning.
    EXPECT_GT(blue_near_curve(settled), 0);
    EXPECT_EQ(blue_near_curve(pending), 0);
    // "vis - FX pending - 40 frames" in amber near the grid's top.
    int amber_glyphs = 0;
    // Asking for textured quads leaves out the amber dashes of the bridge and counts glyphs only.
    for (const roll_test::Quad& q : pending.quads_of(amber, true)) {
        amber_glyphs += q.y0 >= roll_test::kGridTop && q.y1 <= 100 ? 1 : 0;
    }
    // The text has 22 visible characters, and spaces draw no quad.
    EXPECT_GE(amber_glyphs, 20);

    // No F0 yet: the two status lines instead, no veil.
    const Drawn status = frame(nullptr, false);
    EXPECT_FALSE(status.bounds_of(Rgba8{248, 250, 252, 40}).has_value());
    int grey_glyphs = 0;
    for (const roll_test::Quad& q : status.quads_of(kLabelGrey, true)) {
        grey_glyphs += q.y0 >= roll_test::kGridTop && q.y1 <= 100 ? 1 : 0;
    }
    EXPECT_GE(grey_glyphs, 20); // "Engine pitch is running..."
}

} // namespace
