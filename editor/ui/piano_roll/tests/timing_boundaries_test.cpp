#include "editor/ui/piano_roll/tests/phone_events_fixture.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"
#include "editor/ui/piano_roll/timing_boundaries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace editor::ui;
using editor::phoneme::PhoneEvent;
using editor::phoneme::PhoneRole;
using roll_test::Drawn;
using roll_test::kGridLeft;
using roll_test::phone;
using roll_test::RollFixture;
using roll_test::trail_pause;

constexpr float kY = 300; // a height inside the grid

// Two notes of two phones each, 0.5 s apart, ending in the plan's trailing
// pause: boundaries at 0.1 s (before n1's "a"), 0.5 s (before n2's "m") and
// 0.6 s (before n2's "o").
struct TwoNotes {
    RollFixture roll;
    std::uint64_t n1 = 0;
    std::uint64_t n2 = 0;

    TwoNotes() {
        n1 = roll.add(0, 480, 60).value;
        n2 = roll.add(480, 960, 62).value;
        roll.events = {phone("k", n1, "p1", 0, 1, 0, 2, PhoneRole::Pre),
                       phone("a", n1, "p2", 1, 5, 1, 2, PhoneRole::Anchor),
                       phone("m", n2, "p3", 5, 6, 0, 2, PhoneRole::Pre),
                       phone("o", n2, "p4", 6, 10, 1, 2, PhoneRole::Anchor)};
        roll.events.push_back(trail_pause(roll.events.back()));
        frame(); // the window exists from its first frame on: input goes to later ones
    }

    PianoRollOutput frame(Drawn* drawn = nullptr, double playhead = 0) {
        return roll.run(
            [&](PianoRollArgs& a) {
                a.mode = EditorMode::Timing;
                a.playhead_tick = playhead;
                a.plan_status = PlanStatus::Ready;
            },
            drawn);
    }
    // Runs frames until the queued input is used up; `edited` of any of them.
    bool frames() {
        bool edited = false;
        do {
            edited = frame().edited || edited;
        } while (roll.ui.has_pending_input());
        return edited;
    }
    void click(float x, std::uint8_t clicks = 1) {
        roll.ui.move_to(x, kY);
        roll.ui.press(PointerButton::Primary, x, kY, clicks);
        roll.ui.release(PointerButton::Primary, x, kY, clicks);
    }
    bool double_click(float x) {
        click(x, 1);
        click(x, 2);
        return frames();
    }
};

std::vector<std::pair<std::uint64_t, std::size_t>> handles(const std::vector<TimingSpan>& spans) {
    std::vector<std::pair<std::uint64_t, std::size_t>> out;
    for (const TimingSpan& s : spans) {
        out.emplace_back(s.note_id.value, s.phone_index);
    }
    return out;
}

std::vector<TimingSpan> spans_of(const editor::score::ScoreDocument& document,
                                 const std::vector<PhoneEvent>& events) {
    editor::score::TempoIndex tempo_index;
    const TimeAxis axis = TimeAxis::of(document, kGridLeft, 0, 1, tempo_index);
    std::vector<TimingSpan> spans;
    build_timing_spans(events, document, axis, kGridLeft, 1280, spans);
    return spans;
}

TEST(TimingBoundaries, WhichBoundariesGetAHandle) {
    using Handles = std::vector<std::pair<std::uint64_t, std::size_t>>;
    TwoNotes t;
    const std::vector<PhoneEvent> plain = t.roll.events;

    // Two adjacent pauses of note 1 between its vowel and note 2.
    std::vector<PhoneEvent> pauses = {phone("a", 1, "p1", 0, 2, 0, 3, PhoneRole::Anchor),
                                      phone("pau", 1, "p2", 2, 3, 1, 3, PhoneRole::Breath),
                                      phone("sil", 1, "p3", 3, 5, 2, 3, PhoneRole::Breath),
                                      phone("m", 2, "p4", 5, 6, 0, 2, PhoneRole::Pre),
                                      phone("o", 2, "p5", 6, 10, 1, 2, PhoneRole::Anchor)};

    // Note references of the phone after the boundary.
    std::vector<PhoneEvent> refs = plain;
    refs[1].note_ref = "n+12";
    refs[2].note_ref = "n12a";
    refs[3].note_ref = "n18446744073709551616"; // one past 64 bits

    // A plan whose every phone is a pause: the limit is the last event.
    std::vector<PhoneEvent> all_pauses = {phone("br", 1, "b", 0, 1, 0, 1, PhoneRole::Breath)};
    all_pauses.push_back(trail_pause(all_pauses.back()));

    const struct {
        const char* name;
        std::vector<PhoneEvent> events;
        Handles expected;
    } cases[] = {
        {"the trailing pause has no handle; the last is before the last sung phone",
         plain,
         {{t.n1, 1}, {t.n2, 0}, {t.n2, 1}}},
        {"none between two adjacent pauses", pauses, {{1, 1}, {2, 0}, {2, 1}}},
        {"n+12 names note 12; n12a and a 65-bit number name none", refs, {{12, 1}}},
        {"nothing between two pauses even at the end", all_pauses, {}},
        {"no events", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handles(spans_of(t.roll.document, c.events)), c.expected) << c.name;
    }
}

TEST(TimingBoundaries, JoinedAndEditedFlags) {
    TwoNotes t;
    struct Case {
        const char* name;
        std::int64_t base_gap;  // between "k" and "a" as planned, 100 ns
        std::int64_t shown_gap; // as displayed
        std::int64_t shift;     // of the displayed boundary
        bool joined;
        bool edited;
    };
    const Case cases[] = {
        {"touching", 0, 0, 0, true, false},
        {"1 ms apart as planned", 10'000, 10'000, 0, true, false},
        {"1.1 ms apart both ways", 11'000, 11'000, 0, false, false},
        {"apart as planned, touching as displayed", 11'000, 0, 0, true, true},
        {"touching and moved", 0, 0, 50'000, true, true},
    };
    for (const Case& c : cases) {
        std::vector<PhoneEvent> events = t.roll.events;
        events[0].source_end = events[1].source_start - c.base_gap;
        events[0].end = events[1].start - c.shown_gap + c.shift;
        events[1].start += c.shift;
        if (c.base_gap == c.shown_gap) {
            // an unedited boundary: the displayed times are the planned ones
            events[0].end = events[0].source_end + c.shift;
        }
        const std::vector<TimingSpan> spans = spans_of(t.roll.document, events);
        ASSERT_FALSE(spans.empty()) << c.name;
        EXPECT_EQ(spans[0].joined, c.joined) << c.name;
        EXPECT_EQ(spans[0].edited, c.edited) << c.name;
        EXPECT_FLOAT_EQ(spans[0].boundary_x, spans[0].right_start_x) << c.name;
    }
}

TEST(TimingBoundaries, StrokeColoursAndAlphas) {
    TimingSpan span;
    span.tick = 96;
    span.role = PhoneRole::Anchor;
    span.joined = true;
    const Rgba8 green = rgb_hex(0x059669);
    const Rgba8 loose = rgb_hex(0x64748B);
    struct Case {
        const char* name;
        bool joined;
        bool edited;
        bool highlighted;
        double playhead;
        float width;
        Rgba8 stroke;
        Rgba8 faint;
    };
    const Case cases[] = {
        {"plain", true, false, false, 0, 1.5f, with_alpha(green, 160), with_alpha(green, 53)},
        {"playhead at the boundary's tick", true, false, false, 96, 1.5f, with_alpha(green, 200),
         with_alpha(green, 66)},
        {"playhead within one tick after it", true, false, false, 96.99, 1.5f, with_alpha(green, 200),
         with_alpha(green, 66)},
        {"playhead one tick after it", true, false, false, 97, 1.5f, with_alpha(green, 160),
         with_alpha(green, 53)},
        {"edited (the playhead does not matter)", true, true, false, 96, 2.2f, with_alpha(green, 230),
         with_alpha(green, 76)},
        {"highlighted", true, true, true, 0, 2.8f, green, with_alpha(green, 85)},
        {"phones apart", false, false, false, 0, 1.5f, with_alpha(loose, 160), with_alpha(loose, 53)},
    };
    for (const Case& c : cases) {
        span.joined = c.joined;
        span.edited = c.edited;
        const BoundaryStroke s = boundary_stroke(span, c.highlighted, c.playhead);
        EXPECT_FLOAT_EQ(s.width, c.width) << c.name;
        EXPECT_EQ(s.stroke, c.stroke) << c.name;
        EXPECT_EQ(s.faint, c.faint) << c.name;
    }
}

TEST(TimingBoundaries, PaintingBentStraightAndGapBand) {
    const Rgba8 green = rgb_hex(0x059669);
    // Shift the boundary before "a" by `px` pixels (as displayed), leaving
    // the plan as it was.
    const auto paint = [](float px, double playhead, std::int64_t gap) {
        TwoNotes t;
        const auto shift = static_cast<std::int64_t>(std::llround(px * 10'000'000.0 / 960.0));
        t.roll.events[1].start += shift;
        t.roll.events[0].end += shift - gap;
        t.roll.events[0].source_end -= gap;
        auto drawn = std::make_unique<Drawn>();
        t.frame(drawn.get(), playhead);
        return drawn;
    };
    // Moved 10 pixels: the faint base line and the bent path.
    const auto bent = paint(10, 0, 0);
    const auto faint = bent->bounds_of(with_alpha(green, 76));
    ASSERT_TRUE(faint.has_value());
    EXPECT_NEAR(faint->x0, 152, 1.0);
    EXPECT_NEAR(faint->x1, 152, 1.5);
    const auto stroke = bent->bounds_of(with_alpha(green, 230));
    ASSERT_TRUE(stroke.has_value());
    EXPECT_LT(stroke->x0, 152);
    EXPECT_GT(stroke->x1, 162);
    // Moved 0.5 pixel: one straight line, no faint line.
    const auto straight = paint(0.5f, 0, 0);
    EXPECT_FALSE(straight->bounds_of(with_alpha(green, 76)).has_value());
    ASSERT_TRUE(straight->bounds_of(with_alpha(green, 230)).has_value());
    // Not edited: alpha 160, raised to 200 by the playhead on its tick (the
    // handle at x 152; the one before "o" at x 632 is green too).
    const auto near_152 = [](const Drawn& d, Rgba8 colour) {
        return std::count_if(d.vertices.begin(), d.vertices.end(), [&](const ImDrawVert& v) {
            return v.col == packed(colour) && v.pos.x > 140 && v.pos.x < 165;
        });
    };
    EXPECT_GT(near_152(*paint(0, 0, 0), with_alpha(green, 160)), 0);
    const auto raised = paint(0, 96.5, 0);
    EXPECT_GT(near_152(*raised, with_alpha(green, 200)), 0);
    EXPECT_EQ(near_152(*raised, with_alpha(green, 160)), 0);
    // 5 pixels apart both as planned and as displayed: the grey handle and
    // the grey band between the phones.
    const auto gap = paint(0, 0, 52'083);
    EXPECT_EQ(near_152(*gap, with_alpha(green, 160)), 0);
    EXPECT_GT(near_152(*gap, with_alpha(rgb_hex(0x64748B), 160)), 0);
    const auto band = gap->bounds_of(with_alpha(rgb_hex(0x94A3B8), 40));
    ASSERT_TRUE(band.has_value());
    EXPECT_NEAR(band->x0, 147, 0.6);
    EXPECT_NEAR(band->x1, 152, 0.6);
}

TEST(TimingBoundaries, ClicksFocusAndUnfocus) {
    TwoNotes t;
    t.roll.selection = {editor::score::NoteId{t.n2}};
    // A click on the handle before "a" focuses it and empties the selection.
    t.click(152 + 10);
    EXPECT_FALSE(t.frames());
    ASSERT_TRUE(t.roll.state.focused_timing_phone.has_value());
    EXPECT_EQ(*t.roll.state.focused_timing_phone, (TimingPhone{editor::score::NoteId{t.n1}, 1}));
    EXPECT_TRUE(t.roll.selection.empty());
    // A click away from every handle unfocuses and keeps the selection.
    t.roll.selection = {editor::score::NoteId{t.n2}};
    t.click(350);
    EXPECT_FALSE(t.frames());
    EXPECT_FALSE(t.roll.state.focused_timing_phone.has_value());
    EXPECT_EQ(t.roll.selection.size(), 1u);
    EXPECT_FALSE(t.roll.state.priority_timing_phone.has_value()); // cleared by the release
}

TEST(TimingBoundaries, DoubleClickResetsOnlyWhatIsStored) {
    {
        // No stored offsets: focus, empty selection, no edit.
        TwoNotes t;
        t.roll.selection = {editor::score::NoteId{t.n1}};
        EXPECT_FALSE(t.double_click(536));
        EXPECT_EQ(*t.roll.state.focused_timing_phone, (TimingPhone{editor::score::NoteId{t.n2}, 0}));
        EXPECT_TRUE(t.roll.selection.empty());
    }
    {
        // An offset at position 1 of n1 with one after it at 2: the reset
        // stores 0 and keeps the rest.
        TwoNotes t;
        t.roll.document.find_note(editor::score::NoteId{t.n1})->timing_boundary_offsets = {0, 30, 7};
        EXPECT_TRUE(t.double_click(152));
        EXPECT_EQ(t.roll.document.find_note(editor::score::NoteId{t.n1})->timing_boundary_offsets,
                  (std::vector<std::int32_t>{0, 0, 7}));
    }
    {
        // The last non-zero entry: trailing zeros go with it.
        TwoNotes t;
        t.roll.document.find_note(editor::score::NoteId{t.n1})->timing_boundary_offsets = {0, 30};
        EXPECT_TRUE(t.double_click(152));
        EXPECT_TRUE(t.roll.document.find_note(editor::score::NoteId{t.n1})->timing_boundary_offsets.empty());
    }
}

TEST(TimingBoundaries, DraggingAHandleStoresTheShiftAndBackToZero) {
    TwoNotes t;
    const editor::score::NoteId n1{t.n1};
    t.roll.ui.move_to(152, kY);
    t.roll.ui.press(PointerButton::Primary, 152, kY);
    EXPECT_FALSE(t.frames());
    // Quickly far off the handle before the drag is recognised: still it.
    t.roll.ui.move_to(152 + 48, kY);
    EXPECT_TRUE(t.frames());
    ASSERT_TRUE(t.roll.state.drag.has_value());
    const auto* shift = std::get_if<drag::TimingShift>(&*t.roll.state.drag);
    ASSERT_NE(shift, nullptr);
    EXPECT_EQ(shift->note_id, n1);
    EXPECT_EQ(shift->phone_index, 1u);
    EXPECT_EQ(t.roll.document.find_note(n1)->timing_boundary_offsets, (std::vector<std::int32_t>{0, 48}));
    EXPECT_EQ(*t.roll.state.focused_timing_phone, (TimingPhone{n1, 1}));
    // Back to where it started: 0 is stored and the zeros go.
    t.roll.ui.move_to(152, kY);
    EXPECT_TRUE(t.frames());
    EXPECT_TRUE(t.roll.document.find_note(n1)->timing_boundary_offsets.empty());
    t.roll.ui.release(PointerButton::Primary, 152, kY);
    EXPECT_FALSE(t.frames());
    EXPECT_FALSE(t.roll.state.drag.has_value());
}

TEST(TimingBoundaries, StoredOffsetsAndRequestedShift) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> before;
        std::size_t position;
        std::int32_t value;
        bool changed;
        std::vector<std::int32_t> after;
    };
    const Case cases[] = {
        {"0 past the end stores nothing", {5}, 3, 0, false, {5}},
        {"another value grows the list with zeros", {5}, 3, -9, true, {5, 0, 0, -9}},
        {"the same value changes nothing", {5, 6}, 1, 6, false, {5, 6}},
        {"0 at the end trims every trailing zero", {5, 0, 7}, 2, 0, true, {5}},
        {"0 inside keeps the rest", {5, 0, 7}, 0, 0, true, {0, 0, 7}},
    };
    for (const Case& c : cases) {
        editor::score::Note note;
        note.timing_boundary_offsets = c.before;
        EXPECT_EQ(store_timing_offset(note, c.position, c.value), c.changed) << c.name;
        EXPECT_EQ(note.timing_boundary_offsets, c.after) << c.name;
    }
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(requested_timing_offset(100.7, 50.2, 3), 53);
    EXPECT_EQ(requested_timing_offset(50, 100.5, 0), -51);
    EXPECT_EQ(requested_timing_offset(1e12, 0, 10), kMax);
    EXPECT_EQ(requested_timing_offset(100, 0, kMax), kMax);
    EXPECT_EQ(requested_timing_offset(-1e12, 0, -5), kMin);
    EXPECT_EQ(requested_timing_offset(std::nan(""), 0, 7), 7);
}

} // namespace
