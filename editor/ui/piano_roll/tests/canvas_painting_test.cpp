#include "editor/ui/piano_roll/canvas_painting.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace editor::ui;
using roll_test::Drawn;
using roll_test::kGridBottom;
using roll_test::kGridLeft;
using roll_test::kGridTop;
using roll_test::Quad;
using roll_test::RollFixture;

// Vertical lines across the whole grid in the grid colour, by width: the
// toolkit strokes a line half a pixel right of and below its ends.
std::vector<float> grid_lines(const Drawn& drawn, float width) {
    std::vector<float> xs;
    for (const Quad& q : drawn.quads_of(kGridLine)) {
        if (std::fabs(q.width() - width) < 0.01f && q.y0 <= kGridTop + 0.5f && q.y1 >= kGridBottom) {
            xs.push_back((q.x0 + q.x1) / 2 - 0.5f);
        }
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    return xs;
}

// Glyphs in `color` whose centre lies in [x0, x1].
int glyphs_between(const Drawn& drawn, Rgba8 color, float x0, float x1) {
    int n = 0;
    for (const Quad& q : drawn.quads_of(color, true)) {
        const float c = (q.x0 + q.x1) / 2;
        n += c >= x0 && c <= x1 ? 1 : 0;
    }
    return n;
}

TEST(CanvasPainting, BarsBeatsAndGridSteps) {
    RollFixture roll;
    roll.document.time_beats = 3;
    roll.state.zoom = 0.1f;
    Drawn drawn;
    roll.run([](PianoRollArgs& a) { a.quantize = editor::score::Quantize::Quarter; }, &drawn);
    // 3/4 at 480 ppq: bars at ticks 0, 1440, 2880 (2-pixel lines), beats
    // between them (1-pixel lines); the empty score's extent is 20 x ppq.
    const std::vector<float> bars = grid_lines(drawn, 2);
    ASSERT_GE(bars.size(), 3u);
    EXPECT_FLOAT_EQ(bars[0], kGridLeft);
    EXPECT_FLOAT_EQ(bars[1], kGridLeft + 144);
    EXPECT_FLOAT_EQ(bars[2], kGridLeft + 288);
    const std::vector<float> beats = grid_lines(drawn, 1);
    ASSERT_GE(beats.size(), 2u);
    EXPECT_FLOAT_EQ(beats[0], kGridLeft + 48);
    EXPECT_FLOAT_EQ(beats[1], kGridLeft + 96);
    EXPECT_FLOAT_EQ(beats.back(), kGridLeft + 960); // tick 9600
    EXPECT_LE(bars.back(), kGridLeft + 960);
    // Bar numbers in ink in the boxes: "1", "2", "3" one glyph each.
    EXPECT_EQ(glyphs_between(drawn, kInk, kGridLeft - 14, kGridLeft + 14), 1);
    EXPECT_EQ(glyphs_between(drawn, kInk, kGridLeft + 130, kGridLeft + 158), 1);
    EXPECT_EQ(glyphs_between(drawn, kInk, kGridLeft + 274, kGridLeft + 302), 1);
    EXPECT_EQ(glyphs_between(drawn, kInk, kGridLeft + 30, kGridLeft + 120), 0);

    // A Sixteenth grid: a line every 120 ticks.
    roll.state.zoom = 0.25f;
    roll.document.time_beats = 4;
    roll.run([](PianoRollArgs& a) { a.quantize = editor::score::Quantize::Sixteenth; }, &drawn);
    const std::vector<float> fine = grid_lines(drawn, 1);
    ASSERT_GE(fine.size(), 4u);
    EXPECT_FLOAT_EQ(fine[0], kGridLeft + 30);
    EXPECT_FLOAT_EQ(fine[1], kGridLeft + 60);
    EXPECT_FLOAT_EQ(fine[2], kGridLeft + 90);
    EXPECT_FLOAT_EQ(fine[3], kGridLeft + 120);
}

TEST(CanvasPainting, WithoutPpqOrMeterNoBeatsOrBarNumbers) {
    for (const std::uint32_t ppq : {0u, 480u}) {
        SCOPED_TRACE(ppq);
        RollFixture roll;
        roll.document.ppq = ppq;
        roll.document.time_beats = 0;
        Drawn drawn;
        roll.run(&drawn);
        // No bar boxes (only the border line under the ruler has their
        // colour) or numbers; beats only with a ppq.
        ASSERT_TRUE(drawn.bounds_of(kBarBox).has_value());
        EXPECT_GT(drawn.bounds_of(kBarBox)->y0, kGridTop - 2);
        EXPECT_EQ(glyphs_between(drawn, kInk, kGridLeft - 20, 1280), 0);
        EXPECT_EQ(grid_lines(drawn, 1).size() > 1, ppq != 0);
    }
}

TEST(CanvasPainting, TempoBadgeNumbersAndKeyLabels) {
    EXPECT_EQ(tempo_badge_value(127.6), 128);
    EXPECT_EQ(tempo_badge_value(127.4), 127);
    EXPECT_EQ(tempo_badge_value(120.5), 121);
    EXPECT_EQ(tempo_badge_value(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(tempo_badge_value(1e20), std::numeric_limits<std::int32_t>::max());
    struct Case {
        int midi;
        std::string_view label;
    };
    const Case cases[] = {{60, "C4"}, {36, "C2"}, {96, "C7"}, {72, "C5"}, {61, ""}, {95, ""}};
    for (const Case& c : cases) {
        char buffer[8];
        EXPECT_EQ(key_label(c.midi, buffer), c.label) << c.midi;
    }
    EXPECT_EQ(bake_phase_text(PreviewPhase::Finished, false).text, "READY");
    EXPECT_EQ(bake_phase_text(PreviewPhase::Finished, true).text, "STALE - LAST RESULT SHOWN");
    EXPECT_EQ(bake_phase_text(PreviewPhase::Failed, true).color, kRed);
}

TEST(CanvasPainting, TempoBadgesStandClearOfTheBarNumbers) {
    RollFixture roll;
    roll.state.zoom = 0.1f; // a beat is 48 pixels, a 4/4 bar 192
    roll.document.tempo_map = {{0, 120.0}, {2880, 90.0}};
    Drawn drawn;
    roll.run(&drawn);
    // At tick 0 a bar starts: its box (x - 14 to x + 14) keeps its "1" alone,
    // and the badge's glyph and "120" stand right of it.
    EXPECT_EQ(glyphs_between(drawn, kInk, kGridLeft - 14, kGridLeft + 14), 1);
    EXPECT_EQ(glyphs_between(drawn, kAccentBlue, kGridLeft - 14, kGridLeft + 14), 0);
    EXPECT_EQ(glyphs_between(drawn, kAccentBlue, kGridLeft + 15, kGridLeft + 61), 4);
    // Tick 2880 is no bar start (beat 7): its badge begins 1 pixel right of
    // the anchor, with the glyph and "90".
    EXPECT_EQ(glyphs_between(drawn, kAccentBlue, kGridLeft + 289, kGridLeft + 335), 3);
    EXPECT_FLOAT_EQ(tempo_badge_offset(roll.document, 0), 15.0f);
    EXPECT_FLOAT_EQ(tempo_badge_offset(roll.document, 2880), 1.0f);
    EXPECT_FLOAT_EQ(tempo_badge_offset(roll.document, 3840), 15.0f);
    roll.document.time_beats = 0;
    EXPECT_FLOAT_EQ(tempo_badge_offset(roll.document, 0), 1.0f);
}

// Of a map of 20,000 points, the ruler draws the markers whose x lies within
// 40 pixels of the grid, each at its x, and no other: the anchor lines
// across the grid in the accent colour.
TEST(CanvasPainting, TempoMarkersOfALongMapAreThoseInSight) {
    struct Case {
        const char* name;
        float scroll_x;
        float zoom;
    };
    const Case cases[] = {
        {"the start", 0, 0.1f},        {"the middle", 40'000, 0.1f}, {"zoomed in", 300'000, 4.0f},
        {"zoomed out", 20'000, 0.04f}, {"past the end", 4e7f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollFixture roll;
        roll.document.tempo_map.clear();
        for (std::uint32_t i = 0; i < 20'000; ++i) {
            roll.document.tempo_map.push_back({i * 37, 60.0 + (i * 13 % 97)});
        }
        roll.state.zoom = c.zoom;
        roll.state.scroll_x = c.scroll_x;
        Drawn drawn;
        roll.run(&drawn);
        std::vector<float> lines;
        for (const Quad& q : drawn.quads_of(kAccentBlue)) {
            if (q.y0 <= kGridTop + 0.5f && q.y1 >= kGridBottom) {
                lines.push_back((q.x0 + q.x1) / 2);
            }
        }
        // Where each point is, by a walk over the whole map.
        editor::score::TempoIndex index;
        const TimeAxis axis =
            TimeAxis::of(roll.document, kGridLeft, roll.state.scroll_x, roll.state.zoom, index);
        std::vector<float> expected;
        for (const editor::score::TempoPoint& point : roll.document.tempo_map) {
            const float x = axis.x_of_tick(point.tick);
            if (x >= kGridLeft - 40 && x <= 1280 + 40) {
                expected.push_back(x);
            }
        }
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i], expected[i], 0.76f) << i;
        }
        EXPECT_EQ(roll.state.scroll_x, c.scroll_x);
        if (c.scroll_x < 1e7f) {
            EXPECT_GT(expected.size(), 3u) << "markers are in sight";
        }
    }
}

TEST(CanvasPainting, NoteWidthsLyricsAndPlaceholders) {
    struct Case {
        std::string name;
        std::uint32_t length; // pixels at zoom 1
        bool lyric;
        bool selected;
        float drawn_width;
        bool white_text; // the lyric
        bool dots;       // "..."
    };
    const Case cases[] = {
        {"2 pixels drawn 4", 2, true, false, 4, false, false},
        {"12 pixels: no lyric", 12, true, false, 12, false, false},
        {"13 pixels: lyric", 13, true, false, 13, true, false},
        {"selected without lyric at 28: nothing", 28, false, true, 28, false, false},
        {"selected without lyric at 29: dots", 29, false, true, 29, false, true},
        {"unselected without lyric: nothing", 100, false, false, 100, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollFixture roll;
        const auto id = roll.add(960, 960 + c.length, 84);
        if (c.lyric) {
            roll.document.find_note(id)->lyric = "là";
        }
        if (c.selected) {
            roll.selection.insert(id);
        }
        Drawn drawn;
        roll.run(&drawn);
        const auto fill = drawn.bounds_of(kNotePink);
        ASSERT_TRUE(fill.has_value());
        const float x0 = kGridLeft + 960;
        EXPECT_NEAR(fill->x0, x0, 0.01);
        EXPECT_NEAR(fill->x1, x0 + c.drawn_width, 0.01);
        // The row of MIDI 84 at scroll 0: top 32 + 12 x 18, the note 1..17 in it.
        EXPECT_NEAR(fill->y0, kGridTop + 216 + 1, 0.01);
        EXPECT_NEAR(fill->y1, kGridTop + 216 + 17, 0.01);
        EXPECT_EQ(glyphs_between(drawn, kRollWhite, x0, x0 + 40) > 0, c.white_text);
        EXPECT_EQ(glyphs_between(drawn, straight_from_premultiplied(Rgba8{120, 120, 120, 120}), x0, x0 + 40) >
                      0,
                  c.dots);
    }
}

TEST(CanvasPainting, SoundingWinsOverSelected) {
    // Quads of an outline in `color` inside the note's row.
    auto outline_in_row = [](const Drawn& drawn, Rgba8 color) {
        int n = 0;
        for (const Quad& q : drawn.quads_of(color)) {
            n += q.y0 >= kGridTop + 216 - 3 && q.y1 <= kGridTop + 234 + 3 ? 1 : 0;
        }
        return n;
    };
    struct Case {
        bool playing;
        Rgba8 fill;
        bool blue_outline;
        bool halo;
    };
    const Case cases[] = {{false, kNotePink, true, false}, {true, kNotePinkStrong, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playing);
        RollFixture roll;
        roll.selection.insert(roll.add(0, 480, 84));
        Drawn drawn;
        roll.run(
            [&](PianoRollArgs& a) {
                a.playing = c.playing;
                a.auto_follow = false;
                a.playhead_tick = 100;
            },
            &drawn);
        EXPECT_TRUE(drawn.bounds_of(c.fill).has_value());
        EXPECT_EQ(outline_in_row(drawn, kAccentBlue) > 0, c.blue_outline);
        EXPECT_EQ(drawn.bounds_of(Rgba8{219, 39, 119, 90}).has_value(), c.halo);
    }
}

TEST(CanvasPainting, SlurArcs) {
    using editor::score::SlurEdge;
    struct Case {
        std::string name;
        std::vector<std::optional<SlurEdge>> marks; // notes at 0, 480, 960, ...
        std::vector<std::uint8_t> channels;
        bool show_all;
        std::optional<float> arc_from; // x of the arc's first point
    };
    const std::vector<Case> cases = {
        {"start to stop", {SlurEdge::Start, std::nullopt, SlurEdge::Stop}, {0, 0, 0}, false, kGridLeft + 4},
        {"a stop without a start", {std::nullopt, SlurEdge::Stop}, {0, 0}, false, std::nullopt},
        {"two starts keep the later",
         {SlurEdge::Start, SlurEdge::Start, SlurEdge::Stop},
         {0, 0, 0},
         false,
         kGridLeft + 480 + 4},
        {"a hidden stop ends the open start",
         {SlurEdge::Start, SlurEdge::Stop, SlurEdge::Stop},
         {0, 1, 0},
         false,
         std::nullopt},
        {"no arc across channels", {SlurEdge::Start, SlurEdge::Stop}, {0, 1}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollFixture roll;
        for (std::size_t i = 0; i < c.marks.size(); ++i) {
            const auto id = roll.add(static_cast<std::uint32_t>(i * 480),
                                     static_cast<std::uint32_t>(i * 480 + 480), 80, c.channels[i]);
            roll.document.find_note(id)->slur = c.marks[i];
        }
        Drawn drawn;
        roll.run([&](PianoRollArgs& a) { a.show_all_voices = c.show_all; }, &drawn);
        const auto arc = drawn.bounds_of(kSlur);
        ASSERT_EQ(arc.has_value(), c.arc_from.has_value());
        if (arc) {
            EXPECT_NEAR(arc->x0, *c.arc_from, 1.5);
            // Below the notes: from the row's bottom part down by the bulge.
            EXPECT_GT(arc->y1, kGridTop + 16 * 18 + 17);
        }
    }
}

TEST(CanvasPainting, OtherVoicesOnlyWithShowAllVoices) {
    RollFixture roll;
    roll.add(0, 480, 84, 0);
    roll.document.find_note(roll.add(480, 960, 84, 3))->lyric = "la";
    const Rgba8 faint{244, 114, 182, 70};
    Drawn drawn;
    roll.run(&drawn);
    EXPECT_FALSE(drawn.bounds_of(faint).has_value());
    roll.run([](PianoRollArgs& a) { a.show_all_voices = true; }, &drawn);
    const auto other = drawn.bounds_of(faint);
    ASSERT_TRUE(other.has_value());
    EXPECT_NEAR(other->x0, kGridLeft + 480, 0.01);
    // Its lyric in grey, not white.
    EXPECT_GT(glyphs_between(drawn, kTextGrey, kGridLeft + 480, kGridLeft + 520), 0);
    EXPECT_EQ(glyphs_between(drawn, kRollWhite, kGridLeft + 480, kGridLeft + 520), 0);
}

TEST(CanvasPainting, PhoneChipsAboveTheNotes) {
    using editor::phoneme::PhoneEvent;
    using editor::phoneme::PhoneRole;
    // Two notes of a beat (0.5 s) with two phones each; `counts` is what the
    // events say each note has (a wrong count makes the painting look at
    // every event).
    struct Case {
        std::string name;
        std::uint64_t count;
        std::optional<std::string> override_text;
        Rgba8 pre_color;
    };
    const Case cases[] = {
        {"engine phones are dimmed", 2, std::nullopt, dimmed(role_color(PhoneRole::Pre))},
        {"a wrong phone count changes nothing", 5, std::nullopt, dimmed(role_color(PhoneRole::Pre))},
        {"an override is not dimmed", 2, "k a", role_color(PhoneRole::Pre)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollFixture roll;
        roll.state.zoom = 0.5f;
        const editor::score::NoteId ids[] = {roll.add(0, 480, 72), roll.add(480, 960, 72)};
        for (int n = 0; n < 2; ++n) {
            for (int i = 0; i < 2; ++i) {
                PhoneEvent e;
                e.label = i == 0 ? "s" : "o";
                e.note_ref = "n" + std::to_string(ids[n].value);
                e.start = n * 5'000'000 + i * 1'000'000;
                e.end = n * 5'000'000 + (i == 0 ? 1'000'000 : 5'000'000);
                e.note_start = n * 5'000'000;
                e.note_end = e.note_start + 5'000'000;
                e.source_index = static_cast<std::uint64_t>(i);
                e.source_count = c.count;
                e.role = i == 0 ? PhoneRole::Pre : PhoneRole::Anchor;
                roll.events.push_back(e);
            }
        }
        if (c.override_text) {
            roll.document.find_note(ids[1])->phoneme_override = c.override_text;
        }
        Drawn drawn;
        roll.run(&drawn);
        // The chips of each note start at its x0 + 1, their tops 11 above
        // the note's top (row of MIDI 72: 32 + 24 x 18).
        const float note_top = kGridTop + 24 * 18 + 1;
        for (int n = 0; n < 2; ++n) {
            const float x0 = kGridLeft + 240.0f * static_cast<float>(n);
            const Rgba8 pre = n == 1 ? c.pre_color : dimmed(role_color(PhoneRole::Pre));
            int glyphs = 0;
            for (const Quad& q : drawn.quads_of(pre, true)) {
                glyphs +=
                    q.x0 >= x0 && q.x0 < x0 + 20 && q.y0 >= note_top - 12 && q.y1 <= note_top + 2 ? 1 : 0;
            }
            EXPECT_EQ(glyphs, 1) << "note " << n;
        }
    }
}

} // namespace
