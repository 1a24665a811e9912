// Edge handles and hit testing: the resolution of overlapping handles, and
// what a point of the roll hits, on frames of the real roll.
#include "editor/ui/piano_roll/edge_handles.h"
#include "editor/ui/piano_roll/hit_test.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace editor::ui;
using editor::score::NoteId;
using roll_test::kGridLeft;
using roll_test::kGridTop;
using roll_test::RollFixture;

// Top, bottom and phone index are the same for all candidates built here, so the cases differ only
// in id, side, lane, x and mark.
EdgeCandidate note_edge(std::uint64_t id, EdgeSide side, std::int32_t lane, float x, bool marked = true) {
    EdgeCandidate c;
    c.owner = EdgeOwner{EdgeOwner::Kind::NoteEdge, NoteId{id}, side, 0};
    c.top = 0;
    c.bottom = 18;
    c.lane = lane;
    c.x = x;
    c.marked = marked;
    return c;
}

// An uncut handle reaches 18 pixels to each side of its x, so x 100 gives 82 to 118. Neighbours in
// one lane that overlap are both cut at the midpoint of their x values: 100 and 120 meet at 110,
// and both count as trimmed.
TEST(EdgeHandles, OverlapsAreCutAtTheMidpointWithTheHandleJustBefore) {
    struct Case {
        const char* name;
        std::vector<EdgeCandidate> candidates;
        std::vector<std::pair<float, float>> spans; // left, right in sorted order
        std::vector<bool> trimmed;
    };
    // The first case lists the handle at 120 before the one at 100, so its spans also check the
    // sorting. In the third case the handles at 100 and 120 overlap too, yet the cuts fall at 105
    // and 115, the midpoints with the direct neighbour, and not at their own midpoint 110.
    const std::vector<Case> cases{
        {"two of one lane",
         {note_edge(2, EdgeSide::Left, 60, 120), note_edge(1, EdgeSide::Right, 60, 100)},
         {{82, 110}, {110, 138}},
         {true, true}},
        {"two lanes never meet",
         {note_edge(1, EdgeSide::Right, 60, 100), note_edge(2, EdgeSide::Left, 62, 110)},
         {{82, 118}, {92, 128}},
         {false, false}},
        {"only the previous handle counts",
         {note_edge(1, EdgeSide::Left, 60, 100), note_edge(2, EdgeSide::Left, 60, 110),
          note_edge(3, EdgeSide::Left, 60, 120)},
         {{82, 105}, {105, 115}, {115, 138}},
         {true, true, true}},
        {"far apart",
         {note_edge(1, EdgeSide::Left, 60, 100), note_edge(1, EdgeSide::Right, 60, 200)},
         {{82, 118}, {182, 218}},
         {false, false}},
    };
    for (const Case& c : cases) {
        std::vector<EdgeCandidate> candidates = c.candidates;
        std::vector<ResolvedEdge> resolved;
        resolve_edges(candidates, resolved);
        // Stops here on a wrong count, since the loop indexes the expected lists by the result's
        // position.
        ASSERT_EQ(resolved.size(), c.spans.size()) << c.name;
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            EXPECT_FLOAT_EQ(resolved[i].left, c.spans[i].first) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(resolved[i].right, c.spans[i].second) << c.name << " #" << i;
            EXPECT_EQ(resolved[i].trimmed, c.trimmed[i]) << c.name << " #" << i;
        }
    }
}

// The order is lane, then x, then unmarked before marked, then note edge before phone boundary,
// then note id, then left before right. Five of the seven candidates share lane 60 and x 100, so
// only the later parts of the key can separate them.
TEST(EdgeHandles, SortKeyOrdersTiesByMarkKindIdAndSide) {
    std::vector<EdgeCandidate> candidates{
        note_edge(5, EdgeSide::Right, 60, 100, true), note_edge(5, EdgeSide::Left, 60, 100, true),
        note_edge(9, EdgeSide::Left, 60, 100, false), note_edge(3, EdgeSide::Left, 60, 100, true),
        note_edge(1, EdgeSide::Left, 59, 300, true),  note_edge(1, EdgeSide::Left, 60, -0.0f, true)};
    // Its note id, 1, is lower than the 3 and 5 of the marked note edges at the same place. It
    // still has to come last, which shows that the kind is compared before the id.
    EdgeCandidate phone;
    phone.owner = EdgeOwner{EdgeOwner::Kind::PhoneBoundary, NoteId{1}, EdgeSide::Left, 4};
    phone.lane = 60;
    phone.x = 100;
    phone.marked = true;
    candidates.push_back(phone);
    std::vector<ResolvedEdge> resolved;
    resolve_edges(candidates, resolved);
    std::vector<std::pair<std::uint64_t, int>> order;
    // Phone boundaries are written as 10 plus the phone index, so index 4 becomes 14 and can't be
    // mistaken for a side, which is 0 or 1.
    for (const ResolvedEdge& e : resolved) {
        order.emplace_back(e.owner.note.value, e.owner.kind == EdgeOwner::Kind::PhoneBoundary
                                                   ? 10 + static_cast<int>(e.owner.phone_index)
                                                   : static_cast<int>(e.owner.side));
    }
    // Lane 59 leads in spite of its x of 300. Next comes the handle at -0.0f, which a key
    // comparing raw unsigned float bits would place after 100.
    const std::vector<std::pair<std::uint64_t, int>> expected{{1, 0}, {1, 0}, {9, 0}, {3, 0},
                                                              {5, 0}, {5, 1}, {1, 14}};
    EXPECT_EQ(order, expected);
    // The first two entries both read {1, 0}, so the lane is what tells them apart.
    EXPECT_EQ(resolved[0].lane, 59);
}

// Zoom 1 at 120 beats per minute: x = 56 + tick. Row top of MIDI m: 32 +
// (96 - m) x 18 with scroll 0.
float row_top(int midi) {
    // MIDI 80 gives 32 + 16 x 18 = 320; the tests add 9 to aim at the middle of a row.
    return kGridTop + static_cast<float>(96 - midi) * 18;
}

// Hit testing reads the roll's state as well as the document, so each test runs a frame before it
// calls this. An empty result means that nothing was hit.
std::optional<NoteHitAt> hit(RollFixture& roll, float x, float y, bool all_voices = false) {
    const PixelRect grid{kGridLeft, kGridTop, 1280, roll_test::kGridBottom};
    return hit_test(roll.document, grid, roll.state, all_voices, x, y);
}

// The handles of the two touching notes both centre on tick 480 and are cut there, leaving 462 to
// 480 for the first and 480 to 498 for the second. The cut itself belongs to the later note, so
// 479.5 and 480 give different answers.
TEST(HitTest, TouchingNotesShareTheirBoundaryAndOtherPitchesNeverTrim) {
    RollFixture roll;
    const NoteId a = roll.add(0, 480, 80);
    const NoteId b = roll.add(480, 960, 80);
    const NoteId c = roll.add(0, 470, 78, 1);
    const NoteId d = roll.add(490, 960, 76, 2);
    roll.run([](PianoRollArgs& args) { args.show_all_voices = true; });
    const float y80 = row_top(80) + 9;
    EXPECT_EQ(hit(roll, kGridLeft + 479.5f, y80), (NoteHitAt{a, NoteHit::RightEdge}));
    EXPECT_EQ(hit(roll, kGridLeft + 480, y80), (NoteHitAt{b, NoteHit::LeftEdge}));
    EXPECT_EQ(hit(roll, kGridLeft + 462.5f, y80), (NoteHitAt{a, NoteHit::RightEdge}));
    EXPECT_EQ(hit(roll, kGridLeft + 497.5f, y80), (NoteHitAt{b, NoteHit::LeftEdge}));
    EXPECT_EQ(hit(roll, kGridLeft + 240, y80), (NoteHitAt{a, NoteHit::Body}));
    // c ends at 470 on row 78, d starts at 490 on row 76: full handles.
    EXPECT_EQ(hit(roll, kGridLeft + 487, row_top(78) + 9, true), (NoteHitAt{c, NoteHit::RightEdge}));
    // Uncut, the handle at 470 covers 452 to 488 and the one at 490 covers 472 to 508. A cut at
    // their midpoint, 480, would lose both points probed here, 487 and 473.
    EXPECT_EQ(hit(roll, kGridLeft + 473, row_top(76) + 9, true), (NoteHitAt{d, NoteHit::LeftEdge}));
}

// All three points lie inside both notes and clear of their edge handles, so only the distance to
// the centres decides.
TEST(HitTest, OverlappingNotesGoToTheNearerCentreAndTiesToTheLaterStart) {
    RollFixture roll;
    // Two overlapping notes of one voice, as an imported score may hold.
    for (const auto& [id, start, end] : {std::tuple{1u, 0u, 1000u}, {2u, 200u, 900u}}) {
        editor::score::Note note;
        note.id = NoteId{id};
        note.start_tick = start;
        note.end_tick = end;
        note.midi = 80;
        roll.document.notes.push_back(note);
    }
    // Notes pushed straight into the list leave the id counter and the cached order behind. Ids 1
    // and 2 are taken, and the flag makes the next frame rebuild the order.
    roll.document.next_id = 3;
    roll.state.note_order_dirty = true;
    roll.run();
    const float y = row_top(80) + 9;
    // Centres at 500 and 550.
    EXPECT_EQ(hit(roll, kGridLeft + 520, y), (NoteHitAt{NoteId{1}, NoteHit::Body}));
    EXPECT_EQ(hit(roll, kGridLeft + 530, y), (NoteHitAt{NoteId{2}, NoteHit::Body}));
    // 525 is 25 from both centres, so the note starting at 200 wins over the one starting at 0.
    EXPECT_EQ(hit(roll, kGridLeft + 525, y), (NoteHitAt{NoteId{2}, NoteHit::Body})) << "a tie";
}

// The band lies above the note, over the row of the next higher pitch. That row is empty here, so
// a hit at this height can only come from the band.
TEST(HitTest, ThePhoneBandBelongsToNotesOfTheActiveVoice) {
    RollFixture roll;
    const NoteId active = roll.add(0, 480, 80);
    const NoteId other = roll.add(960, 1440, 80, 3);
    roll.run([](PianoRollArgs& a) { a.show_all_voices = true; });
    const float band = row_top(80) - 10;
    EXPECT_EQ(hit(roll, kGridLeft + 240, band, true), (NoteHitAt{active, NoteHit::Phoneme}));
    EXPECT_EQ(hit(roll, kGridLeft + 240, row_top(80) - 15, true), std::nullopt) << "above the band";
    // Showing all voices makes the body of the channel 3 note hittable, as the next check finds,
    // but gives it no phone band.
    EXPECT_EQ(hit(roll, kGridLeft + 1200, band, true), std::nullopt);
    EXPECT_EQ(hit(roll, kGridLeft + 1200, row_top(80) + 9, true), (NoteHitAt{other, NoteHit::Body}));
    EXPECT_EQ(hit(roll, kGridLeft + 1200, row_top(80) + 9, false), std::nullopt) << "other voices are hidden";
    // NaN compares false with every bound, so a check that only rejects x below the left or above
    // the right edge would let it through.
    EXPECT_EQ(hit(roll, std::nanf(""), band, true), std::nullopt);
}

} // namespace
