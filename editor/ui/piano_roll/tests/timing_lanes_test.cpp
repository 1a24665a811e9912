/*
 * Checks the timing lanes of the piano roll at three levels: matching edited phone events to
 * engine source ids, the tooltip text, and the geometry and colours of a drawn frame. The pure
 * functions are fed hand-made plans and engine tracks. The drawing tests share a fixture that
 * holds a roll, an optional engine track and a playhead, and each call to it renders or queries
 * afresh from their current values. What was painted is recognised by exact packed colour and
 * position, so these tests depend on the lane colours and on the fixed 1280 by 800 canvas.
 */
#include "editor/ui/piano_roll/tests/phone_events_fixture.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"
#include "editor/ui/piano_roll/timing_lanes.h"

#include <gtest/gtest.h>

namespace {

using namespace editor::ui;
using editor::phoneme::PhoneEvent;
using editor::phoneme::PhoneRole;
using editor::render_data::EnginePhoneTiming;
using editor::render_data::EngineTimingTrack;
using roll_test::Drawn;
using roll_test::engine_row;
using roll_test::kGridLeft;
using roll_test::phone;
using roll_test::RollFixture;
using roll_test::shared;
using roll_test::trail_pause;

// The strip takes the lowest 72 pixels of the 800-pixel canvas, split at kStripMid into two lanes
// of 36: edited phones above, engine segments below.
constexpr float kStripTop = 728;
constexpr float kStripMid = 764;
constexpr float kStripBottom = 800;

// The position of a name in this list is the source index that the engine rows refer to, so the
// order matters to the tests.
std::vector<editor::render_data::SharedText> ids(std::initializer_list<const char*> names) {
    std::vector<editor::render_data::SharedText> out;
    for (const char* n : names) {
        out.push_back(shared(n));
    }
    return out;
}

editor::render_data::EngineTimingTrack track_of(std::vector<editor::render_data::EnginePhoneTiming> rows,
                                                std::vector<editor::render_data::SharedText> source_ids) {
    editor::render_data::EngineTimingTrack track;
    track.phones = std::move(rows);
    track.source_phone_ids = std::move(source_ids);
    // Read from the member, because the parameter has been moved from by now.
    track.source_phone_count = track.source_phone_ids.size();
    return track;
}

// The ids of the aligned events, or "absent".
std::string aligned_ids(const std::vector<PhoneEvent>& edited,
                        const std::vector<editor::render_data::SharedText>& engine) {
    // An absent result and an empty one must stay apart: two empty inputs align to an empty list
    // and give "", while a failed match gives "absent".
    const auto aligned = engine_aligned_edited(edited, engine);
    if (!aligned) {
        return "absent";
    }
    std::string out;
    for (const PhoneEvent* e : *aligned) {
        // The start is shown in whole tenths of a second by integer division, so "p1@5" is the
        // event starting at 5 tenths. That tells apart two events with the same id.
        out += (out.empty() ? "" : ",") + e->phone_id + "@" + std::to_string(e->start / roll_test::kTenth);
    }
    return out;
}

TEST(TimingLanes, AlignmentByPhoneId) {
    std::vector<PhoneEvent> plan = {phone("k", 1, "p1", 0, 1, 0, 2, PhoneRole::Pre),
                                    phone("a", 1, "p2", 1, 5, 1, 2, PhoneRole::Anchor)};
    // The pause follows the last phone, which ends at 5 tenths, hence "trail-pau@5" in the case
    // where the engine lists it.
    plan.push_back(trail_pause(plan.back()));
    std::vector<PhoneEvent> foreign = plan;
    // Inserted before the trailing pause, so that the pause stays last and the unknown id p9 is
    // the one thing that spoils the match.
    foreign.insert(foreign.begin() + 2, phone("x", 1, "p9", 5, 6, 2, 3, PhoneRole::Tail));
    std::vector<PhoneEvent> unmarked_trail = plan;
    // An unmatched last event is tolerated when it carries the synthetic mark. Giving the pause an
    // ordinary note owner takes that away, and the same ids no longer align.
    unmarked_trail.back().owner_kind = editor::phoneme::kOwnerNote;
    std::vector<PhoneEvent> duplicate = plan;
    // The second p1 starts at 5 tenths and the first at 0, so the expected "p1@5" shows that the
    // later event won.
    duplicate.insert(duplicate.begin() + 2, phone("a", 1, "p1", 5, 6, 2, 3, PhoneRole::Tail));
    const struct {
        const char* name;
        std::vector<PhoneEvent> edited;
        std::vector<editor::render_data::SharedText> engine;
        std::string expected;
    } cases[] = {
        {"the engine lacks only the trailing pause", plan, ids({"p1", "p2"}), "p1@0,p2@1"},
        {"in the engine's order", plan, ids({"p2", "p1"}), "p2@1,p1@0"},
        {"the engine knows the trailing pause too", plan, ids({"p1", "p2", "trail-pau"}),
         "p1@0,p2@1,trail-pau@5"},
        {"a foreign edited phone", foreign, ids({"p1", "p2"}), "absent"},
        {"an engine id the plan lacks", plan, ids({"p1", "p2", "p3"}), "absent"},
        {"a trailing pause without the synthetic mark", unmarked_trail, ids({"p1", "p2"}), "absent"},
        {"a later event with the same id replaces the earlier", duplicate, ids({"p1", "p2"}), "p1@5,p2@1"},
        {"nothing on either side", {}, {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aligned_ids(c.edited, c.engine), c.expected) << c.name;
    }
}

// The spans of all source phones in one pass are those found one at a time:
// rows of a phone apart from each other, out of order, beyond the count, and
// phones without rows.
TEST(TimingLanes, AllSpansAtOnceAreTheSpansOneByOne) {
    const EngineTimingTrack track =
        track_of({engine_row("k", 0, 1, 0), engine_row("a", 1, 2, 1, 0), engine_row("a", 2, 3, 1, 1),
                  engine_row("N", 3, 4, 3), engine_row("a", 4, 6, 1, 2), engine_row("x", 6, 7, 9),
                  engine_row("k", 7, 8, 0), engine_row("s", 8, 9, 4)},
                 ids({"k", "a", "b", "N", "s"}));
    // The sizes cover no sources, fewer than the track has, exactly its five, and 12, which is
    // large enough to take in the stray row of source 9.
    for (const std::size_t sources : {std::size_t{0}, std::size_t{2}, std::size_t{5}, std::size_t{12}}) {
        const std::vector<std::optional<EngineSpan>> spans = engine_spans(track, sources);
        ASSERT_EQ(spans.size(), sources);
        for (std::size_t k = 0; k < sources; ++k) {
            const std::optional<EngineSpan> one = engine_span_of(track, k);
            ASSERT_EQ(spans[k].has_value(), one.has_value()) << sources << " " << k;
            if (one) {
                EXPECT_EQ(spans[k]->start, one->start) << k;
                EXPECT_EQ(spans[k]->end, one->end) << k;
                EXPECT_EQ(spans[k]->segments, one->segments) << k;
            }
        }
    }
    // Fixed values as well, since the comparison above would also pass if both functions were
    // wrong in the same way. A span runs from the first start to the last end, gaps included:
    // source 1 covers 1 to 6 tenths in 3 segments, and source 0 ends at 8.
    const std::vector<std::optional<EngineSpan>> spans = engine_spans(track, 5);
    EXPECT_EQ(spans[1]->start, 1 * roll_test::kTenth);
    EXPECT_EQ(spans[1]->end, 6 * roll_test::kTenth);
    EXPECT_EQ(spans[1]->segments, 3u);
    EXPECT_EQ(spans[0]->end, 8 * roll_test::kTenth);
    EXPECT_FALSE(spans[2].has_value());
}

TEST(TimingLanes, TooltipText) {
    PhoneEvent a = phone("a", 7, "p2", 1, 5, 1, 2, PhoneRole::Anchor);
    // Moves the start alone, so the edited length is 399.5 ms while the base stays 400.0 ms, and
    // the line for the edited input appears. Times count 100 ns, so 5'000 is 0.5 ms.
    a.start += 5'000; // edited by 0.5 ms
    editor::render_data::EnginePhoneTiming row = engine_row("a", 2, 3, 0, 1, 62);
    // The deltas are engine minus edited: the onset is 105.0 - 100.5 = +4.5 ms, the release 520.0
    // - 500.0 = +20.0 ms and the duration 415.0 - 399.5 = +15.5 ms. The row's segment index 1
    // counts from zero and is shown as 2/3.
    EXPECT_EQ(timing_phone_tooltip_text(a, EngineSpan{1'050'000, 5'200'000, 3}, &row),
              "phone: a  /  vowel / anchor\n"
              "mora: n7  /  2/2  /  C4\n"
              "Dravito base: 400.0 ms\n"
              "Edited input: 399.5 ms\n"
              "t.bin total: 415.0 ms - 3 segments\n"
              "onset delta: +4.5 ms\n"
              "release delta: +20.0 ms\n"
              "duration delta: +15.5 ms\n"
              "engine segment: 2/3 - a - 100.0 ms\n"
              "private MIDI: 62 (p.bin conditioning)");
    // An unedited phone without an engine row leaves out the edited line and the two segment
    // lines. A single segment is written in the singular, and a zero delta still has its plus
    // sign.
    const PhoneEvent br = phone("br", 3, "p5", 0, 2, 0, 1, PhoneRole::Breath);
    EXPECT_EQ(timing_phone_tooltip_text(br, EngineSpan{0, 1'500'000, 1}, nullptr),
              "phone: br  /  breath\n"
              "mora: n3  /  1/1  /  C4\n"
              "Dravito base: 200.0 ms\n"
              "t.bin total: 150.0 ms - 1 segment\n"
              "onset delta: +0.0 ms\n"
              "release delta: -50.0 ms\n"
              "duration delta: -50.0 ms");
}

// A two-phone plan (roles Pre and Tail, so that the opaque green and amber
// of the frame are the connectors alone) with an engine track.
struct Lanes {
    RollFixture roll;
    // Empty stands for no engine track. Both the tooltip query and the frame then pass a null
    // pointer.
    std::optional<editor::render_data::EngineTimingTrack> engine;
    // In ticks, handed to the roll on each frame.
    double playhead = 0;

    Lanes() {
        roll.add(0, 960, 60);
        roll.events = {phone("k", 1, "p1", 0, 1, 0, 2, PhoneRole::Pre),
                       phone("o", 1, "p2", 1, 10, 1, 2, PhoneRole::Tail)};
        // An engine track that lists just p1 and p2 can still align, because this pause is
        // synthetic.
        roll.events.push_back(trail_pause(roll.events.back()));
    }
    std::optional<std::string> tooltip(float x, float y) {
        PianoRollArgs a = roll.args();
        a.mode = EditorMode::Timing;
        a.engine_timing = engine ? &*engine : nullptr;
        // Uses the canvas size that the strip constants assume, at scroll 0 and zoom 1, so that a
        // tooltip position means the same place as in the drawn frame.
        const CanvasLayout layout = layout_canvas(0, 0, 1280, 800, false);
        // Declared before the axis, which keeps a pointer to it and must not outlive it.
        editor::score::TempoIndex tempo_index;
        const TimeAxis axis = TimeAxis::of(roll.document, layout.grid_left, 0, 1, tempo_index);
        return timing_lane_tooltip(a, layout, axis, x, y);
    }
    Drawn frame(bool splits = false) {
        Drawn drawn;
        // The flag stays in the roll state after the frame, so a later tooltip call sees the value
        // of the last frame unless a test sets it again.
        roll.state.show_phone_splits = splits;
        roll.run(
            [&](PianoRollArgs& a) {
                a.mode = EditorMode::Timing;
                a.plan_status = PlanStatus::Ready;
                a.engine_timing = engine ? &*engine : nullptr;
                a.playhead_tick = playhead;
            },
            &drawn);
        return drawn;
    }
};

// The translucent fill of the engine boxes. The alpha is part of the comparison, so this must
// equal the painted colour exactly.
const Rgba8 kEngineFill = rgb_hex(0x0D9488, 0x52);

// Counts vertices by exact colour. With the same number of vertices in each box, the ratio of two
// counts is the ratio of box counts.
std::size_t vertices_of(const Drawn& drawn, Rgba8 colour) {
    return static_cast<std::size_t>(
        std::count_if(drawn.vertices.begin(), drawn.vertices.end(),
                      [&](const ImDrawVert& v) { return v.col == packed(colour); }));
}

int glyphs_in(const Drawn& drawn, Rgba8 colour, float x0, float x1, float y0, float y1) {
    int n = 0;
    for (const roll_test::Quad& q : drawn.quads_of(colour, true)) {
        // A quad counts when it lies wholly inside the rectangle, so a glyph crossing an edge is
        // left out.
        n += q.x0 >= x0 && q.x1 <= x1 && q.y0 >= y0 && q.y1 <= y1 ? 1 : 0;
    }
    return n;
}

TEST(TimingLanes, MessagesWithoutOrWithAMismatchedEngineTrack) {
    Lanes lanes;
    // No engine track: the grey message in the lower lane, no engine boxes.
    Drawn none = lanes.frame();
    // More than 30 glyphs means that a whole sentence was drawn rather than a short label.
    EXPECT_GT(glyphs_in(none, kLabelGrey, kGridLeft, 1280, kStripMid, kStripBottom), 30);
    EXPECT_EQ(vertices_of(none, kEngineFill), 0u);
    // The edited lane is painted even without an engine track.
    EXPECT_TRUE(none.bounds_of(with_alpha(role_color(PhoneRole::Pre), 0x44)).has_value());
    // An engine id the plan does not know: the amber mismatch text instead.
    lanes.engine = track_of({engine_row("k", 0, 1, 0), engine_row("o", 1, 10, 1), engine_row("x", 10, 11, 2)},
                            ids({"p1", "p2", "p7"}));
    Drawn mismatch = lanes.frame();
    EXPECT_GT(glyphs_in(mismatch, rgb_hex(0xD97706), kGridLeft, 1280, kStripMid, kStripBottom), 30);
    EXPECT_EQ(vertices_of(mismatch, kEngineFill), 0u);
    // The point lies over the edited "k", which spans 96 pixels, yet a mismatched track suppresses
    // the tooltip of the upper lane too.
    EXPECT_FALSE(lanes.tooltip(kGridLeft + 50, kStripTop + 10).has_value());
}

TEST(TimingLanes, EngineSegmentsMergedOrSplitWithConnectorsAndTooltips) {
    Lanes lanes;
    // "o" split into three segments, starting 1.9 ms after the plan's "o"
    // (green connector); "k" 3 ms late (amber connector).
    lanes.engine = track_of({engine_row("k", 0.03, 1.019, 0), engine_row("o", 1.019, 4, 1, 0),
                             engine_row("o", 4, 7, 1, 1), engine_row("o", 7, 10.5, 1, 2)},
                            ids({"p1", "p2"}));
    const Drawn merged = lanes.frame();
    const Drawn split = lanes.frame(true);
    const std::size_t merged_fill = vertices_of(merged, kEngineFill);
    ASSERT_GT(merged_fill, 0u);
    // Two boxes merged, four split: every box has the same vertex count.
    EXPECT_EQ(vertices_of(split, kEngineFill) * 2, merged_fill * 4);
    const auto box = merged.bounds_of(kEngineFill);
    ASSERT_TRUE(box.has_value());
    // At 96 pixels per tenth the boxes run from 2.88 to 1008 pixels right of the grid's left edge.
    // Vertically they are inset by 4 pixels in the lower lane.
    EXPECT_NEAR(box->x0, kGridLeft + 0.03 * roll_test::kPixelsPerTenth, 0.6);
    EXPECT_NEAR(box->x1, kGridLeft + 10.5 * roll_test::kPixelsPerTenth, 0.6);
    EXPECT_NEAR(box->y0, kStripMid + 4, 0.01);
    EXPECT_NEAR(box->y1, kStripBottom - 4, 0.01);
    // One connector per source phone, in both forms.
    for (const Drawn* d : {&merged, &split}) {
        const auto green = d->bounds_of(kGreen);
        const auto amber = d->bounds_of(rgb_hex(0xD97706));
        ASSERT_TRUE(green.has_value());
        ASSERT_TRUE(amber.has_value());
        // The green connector begins at the plan's "o", 96 pixels in. The amber one runs from 0 to
        // the engine's "k" at 2.88, with one more pixel allowed for the line.
        EXPECT_NEAR(green->x0, kGridLeft + 96, 1.0);
        EXPECT_NEAR(amber->x0, kGridLeft, 1.0);
        EXPECT_NEAR(amber->x1, kGridLeft + 2.88 + 1, 1.0);
    }
    // Tooltips: the EDITED phone and the ENGINE segment under the pointer.
    const auto edited = lanes.tooltip(kGridLeft + 300, kStripTop + 10);
    ASSERT_TRUE(edited.has_value());
    EXPECT_NE(edited->find("phone: o  /  tail\n"), std::string::npos) << *edited;
    // The total spans the three segments: 1050.0 - 101.9 = 948.1 ms. No single engine segment is
    // named over the edited lane.
    EXPECT_NE(edited->find("t.bin total: 948.1 ms - 3 segments\n"), std::string::npos) << *edited;
    EXPECT_EQ(edited->find("engine segment"), std::string::npos) << *edited;
    lanes.roll.state.show_phone_splits = true;
    // 5.5 tenths falls in the middle segment, 4 to 7, which is 300.0 ms long. The splits must be
    // on for the tooltip to be asked about a single segment here.
    const auto segment = lanes.tooltip(kGridLeft + 5.5f * roll_test::kPixelsPerTenth, kStripBottom - 10);
    ASSERT_TRUE(segment.has_value());
    EXPECT_NE(segment->find("engine segment: 2/3 - o - 300.0 ms"), std::string::npos) << *segment;
    // Outside the strip, nothing.
    EXPECT_FALSE(lanes.tooltip(kGridLeft + 300, kStripTop - 10).has_value());
}

TEST(TimingLanes, BoxWidthsLabelsAndPlayheadEmphasis) {
    Lanes lanes;
    // "k" is 13 pixels wide, "o" 14, then a zero-length breath.
    const auto tenths = [](float px) { return px / roll_test::kPixelsPerTenth; };
    // The two widths sit on either side of the label limit: 13 pixels gets no glyph, 14 gets one.
    lanes.roll.events = {phone("k", 1, "p1", 0, tenths(13), 0, 3, PhoneRole::Anchor),
                         phone("o", 1, "p2", tenths(13), tenths(27), 1, 3, PhoneRole::Tail),
                         phone("h", 1, "p3", tenths(27), tenths(27), 2, 3, PhoneRole::Breath)};
    // At zoom 1 and this tempo a tick is one pixel wide, so the pixel offsets 13 and 27 serve as
    // ticks too.
    lanes.playhead = 13; // the start tick of "o"
    Drawn drawn = lanes.frame();
    EXPECT_EQ(glyphs_in(drawn, kInk, kGridLeft, kGridLeft + 13, kStripTop, kStripMid), 0);
    EXPECT_EQ(glyphs_in(drawn, kInk, kGridLeft + 13, kGridLeft + 27, kStripTop, kStripMid), 1);
    const auto breath = drawn.bounds_of(with_alpha(role_color(PhoneRole::Breath), 0x44));
    ASSERT_TRUE(breath.has_value());
    // A phone of no length is still drawn one pixel wide, so that it can be seen.
    EXPECT_NEAR(breath->x1 - breath->x0, 1.0, 0.01);
    // The emphasised outline is 2 pixels, reaching half a pixel further
    // out than a 1-pixel one.
    const auto outline_left = [&](PhoneRole role) { return drawn.bounds_of(role_color(role))->x0; };
    EXPECT_NEAR(outline_left(PhoneRole::Tail), kGridLeft + 13 - 0.5f, 0.05);
    // The emphasis covers the start tick but not the end tick, so two adjoining phones are not
    // both emphasised at their shared boundary.
    lanes.playhead = 27; // its end tick: no longer emphasised
    drawn = lanes.frame();
    EXPECT_NEAR(outline_left(PhoneRole::Tail), kGridLeft + 13, 0.05);
    EXPECT_NEAR(outline_left(PhoneRole::Anchor), kGridLeft, 0.05);
}

} // namespace
