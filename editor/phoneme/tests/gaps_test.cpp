// Note and phone gaps, the import snaps and the trimming of stored offsets.
#include "editor/phoneme/gaps.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace editor::phoneme {
namespace {

using score::Note;
using score::NoteId;
using score::ScoreDocument;

Note gap_note(std::uint64_t id, std::uint8_t channel, std::uint32_t start, std::uint32_t end) {
    Note n;
    n.id = NoteId{id};
    n.channel = score::MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 60;
    return n;
}

// Planned and current bounds start out equal, so a phone counts as unedited until a test changes
// start or end alone.
PhoneEvent gap_phone(std::string label, std::int64_t start, std::int64_t end, std::string ref = "n1",
                     std::uint64_t index = 0) {
    PhoneEvent e;
    e.label = std::move(label);
    e.note_ref = std::move(ref);
    e.start = e.source_start = start;
    e.end = e.source_end = end;
    e.source_index = index;
    return e;
}

TEST(NoteGaps, TouchingNotesGiveNoGapAndOverlapsAreNegative) {
    ScoreDocument score;
    // Listed out of time order: the channel order sorts them.
    score.notes = {gap_note(4, 0, 1100, 1200), gap_note(1, 0, 0, 480), gap_note(2, 0, 480, 960),
                   gap_note(3, 0, 950, 1000),  gap_note(5, 1, 0, 100), gap_note(6, 1, 300, 400)};
    // Channel 0 sorts to notes 1, 2, 3, 4. Notes 1 and 2 touch at 480 and are left out; 950 - 960
    // gives -10 and 1100 - 1000 gives 100. Notes 4 and 5 form no pair because their channels
    // differ.
    EXPECT_EQ(analyze_note_spans(score, std::nullopt),
              (std::vector<NoteGap>{
                  {NoteId{2}, NoteId{3}, -10}, {NoteId{3}, NoteId{4}, 100}, {NoteId{5}, NoteId{6}, 200}}));
    EXPECT_EQ(analyze_note_spans(score, 1), (std::vector<NoteGap>{{NoteId{5}, NoteId{6}, 200}}));
    EXPECT_TRUE(analyze_note_spans(score, 2).empty());
}

TEST(NoteGaps, EqualStartsSortByIdInChannelOrder) {
    ScoreDocument score;
    score.notes = {gap_note(9, 0, 0, 100), gap_note(3, 0, 0, 50), gap_note(5, 0, 200, 300)};
    const std::vector<std::size_t> order = channel_order(score, 0);
    // The result holds positions in score.notes, not ids: id 3 sits at position 1 and comes before
    // id 9 at position 0, although both start at tick 0.
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 0, 2}));
}

TEST(PhoneGaps, ClosedUpToOneMillisecond) {
    std::vector<PhoneEvent> events{gap_phone("k", 0, 100'000), gap_phone("a", 110'000, 200'000, "n1", 1),
                                   gap_phone("pau", 210'001, 300'000, "g1")};
    // From k to a is 110'000 - 100'000 = 10'000 units of 100 ns, exactly 1 ms and still closed.
    // From a to pau is one unit more, hence open.
    const auto gaps = analyze_phone_gaps(events);
    ASSERT_EQ(gaps.size(), 2u);
    // The expected source_index is that of the right phone (1), not of the left one (0).
    EXPECT_EQ(gaps[0], (PhoneGap{.left_label = "k",
                                 .right_label = "a",
                                 .note_ref = "n1",
                                 .left_index = 0,
                                 .right_index = 1,
                                 .source_index = 1,
                                 .gap = 10'000,
                                 .closed = true,
                                 .edited = false}));
    EXPECT_EQ(gaps[1].gap, 10'001);
    EXPECT_FALSE(gaps[1].closed);
    EXPECT_FALSE(phone_chain_is_continuous(events));

    // Without pau only the closed pair remains. An empty list or a single phone has no pair to
    // report.
    events.pop_back();
    EXPECT_TRUE(phone_chain_is_continuous(events));
    EXPECT_TRUE(phone_chain_is_continuous({}));
    EXPECT_TRUE(analyze_phone_gaps(std::span(events).first(1)).empty());

    // Overlaps count by their size; a moved bound marks the pair edited.
    events[1].start = 89'999;
    // 89'999 - 100'000 = -10'001, so the overlap exceeds 1 ms by one unit and the pair is open.
    const auto moved = analyze_phone_gaps(events);
    EXPECT_EQ(moved[0].gap, -10'001);
    EXPECT_FALSE(moved[0].closed);
    EXPECT_TRUE(moved[0].edited);
    // With the right phone back at its planned start, only the left end is off plan, by one unit;
    // that alone must mark the pair.
    events[1].start = events[1].source_start;
    events[0].end = 100'001;
    EXPECT_TRUE(analyze_phone_gaps(events)[0].edited);
}

TEST(GapSnapping, ClosesOnlySilencesUpToTheThreshold) {
    // The four results agree with ppq / 64 rounded down and never below 2: 480 / 64 = 7.5 gives 7,
    // while 100 / 64 would give 1 and is raised to 2.
    EXPECT_EQ(import_snap_threshold(480), 7u);
    EXPECT_EQ(import_snap_threshold(192), 3u);
    EXPECT_EQ(import_snap_threshold(191), 2u);
    EXPECT_EQ(import_snap_threshold(100), 2u);

    ScoreDocument score;
    score.notes = {gap_note(1, 0, 0, 473),    gap_note(2, 0, 480, 952), gap_note(3, 0, 960, 1000),
                   gap_note(4, 0, 990, 1200), gap_note(5, 1, 0, 100),   gap_note(6, 1, 101, 200)};
    // Closing a gap extends the earlier note's end to the next start on the same channel; the
    // later note does not move.
    snap_vanishing_note_gaps(score, 7);
    EXPECT_EQ(score.notes[0].end_tick, 480u);  // 7 ticks: closed
    EXPECT_EQ(score.notes[1].end_tick, 952u);  // 8 ticks: kept
    EXPECT_EQ(score.notes[2].end_tick, 1000u); // overlap: left alone
    EXPECT_EQ(score.notes[4].end_tick, 101u);

    ScoreDocument untouched = score;
    // An 8-tick gap and an overlap are still present here, and a threshold of 0 must touch
    // neither.
    snap_vanishing_note_gaps(score, 0);
    EXPECT_EQ(score, untouched);
}

TEST(GapSnapping, BarMarginsSnapToTheBarLine) {
    ScoreDocument score; // 4/4 at ppq 480: bar 1920
    // Each note has a channel of its own, so the repair of overlaps within a channel cannot
    // disturb the snapped values.
    score.notes = {gap_note(1, 0, 1925, 2500), gap_note(2, 1, 1913, 2500), gap_note(3, 2, 1900, 3845),
                   gap_note(4, 3, 1921, 1925)};
    snap_vanishing_bar_margins(score, 7);
    ASSERT_EQ(score.notes.size(), 4u);
    EXPECT_EQ(score.notes[0].start_tick, 1920u);
    // 1913 is 7 ticks before the bar line, so the threshold is inclusive and snapping also moves a
    // start later. 1900 is 20 ticks away and stays.
    EXPECT_EQ(score.notes[1].start_tick, 1920u);
    EXPECT_EQ(score.notes[2].start_tick, 1900u);
    // Ends snap as well: 3845 is 5 ticks past the second bar line, 2 * 1920 = 3840.
    EXPECT_EQ(score.notes[2].end_tick, 3840u);
    // Reduced to no length: one tick after its start.
    EXPECT_EQ(score.notes[3].start_tick, 1920u);
    EXPECT_EQ(score.notes[3].end_tick, 1921u);
}

TEST(GapSnapping, BarLengthDividesFirstAndTreatsZeroAsOne) {
    struct Case {
        std::uint32_t beats;
        std::uint32_t beat_type;
        std::uint32_t start;
        std::uint32_t snapped;
    };
    // The default ppq of 480 makes a whole note 1920 ticks. The bar is 1920 / beat_type * beats,
    // with a zero in either field read as 1.
    const Case cases[] = {
        {6, 8, 1443, 1440}, // 240 * 6
        {6, 8, 1925, 1925}, // not a bar line in 6/8
        {0, 0, 1923, 1920}, // 1920 * 1
        {3, 4, 1437, 1440}, // 480 * 3
    };
    for (const Case& c : cases) {
        ScoreDocument score;
        score.time_beats = c.beats;
        score.time_beat_type = c.beat_type;
        score.notes = {gap_note(1, 0, c.start, 5000)};
        snap_vanishing_bar_margins(score, 7);
        EXPECT_EQ(score.notes[0].start_tick, c.snapped) << c.beats << "/" << c.beat_type << " " << c.start;
    }
}

TEST(GapSnapping, BarMarginsRepairOverlapsAndSortAndSaturateAtTheEnd) {
    ScoreDocument score;
    // Note 2 starts 3 ticks before the bar line where note 1 now starts.
    score.notes = {gap_note(2, 0, 1917, 1930), gap_note(1, 0, 1918, 2600)};
    // Both starts snap to 1920 while note 2 still ends at 1930, so the snap itself creates an
    // overlap that must then be repaired.
    snap_vanishing_bar_margins(score, 7);
    ASSERT_EQ(score.notes.size(), 2u);
    // Walks the notes in stored order, so it checks the sorting of the vector as well as the
    // absence of overlaps.
    for (std::size_t k = 1; k < score.notes.size(); ++k) {
        EXPECT_GE(score.notes[k].start_tick, score.notes[k - 1].end_tick);
    }

    // At ppq 1024 in 4/4 the bar line after the last tick lies beyond the
    // 32-bit range: snapping up saturates instead of wrapping to tick 0.
    constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
    // The bar is 4096 ticks and 2^32 is a multiple of it. The start lies 2 ticks below that line
    // and the end 1 tick, so both are within the threshold.
    ScoreDocument edge;
    edge.ppq = 1024;
    edge.notes = {gap_note(1, 0, kLast - 1, kLast)};
    snap_vanishing_bar_margins(edge, 2);
    EXPECT_EQ(edge.notes[0].start_tick, kLast);
    // No tick follows the last one, so the one-tick minimum length cannot be kept and the note
    // ends where it starts.
    EXPECT_EQ(edge.notes[0].end_tick, kLast);

    ScoreDocument no_grid;
    no_grid.ppq = 0;
    no_grid.notes = {gap_note(1, 0, 1925, 2500)};
    snap_vanishing_bar_margins(no_grid, 7);
    // A ppq of 0 yields no bar length, so the start stays although it is 5 ticks from 1920.
    EXPECT_EQ(no_grid.notes[0].start_tick, 1925u);
}

TEST(ReassociateOverrides, TrimsToTheSegmentsTheEnginePlanned) {
    ScoreDocument score;
    score.notes = {gap_note(1, 0, 0, 100), gap_note(2, 0, 100, 200), gap_note(3, 0, 200, 300)};
    for (Note& n : score.notes) {
        n.timing_boundary_offsets = {5, 0, 3, 0};
        n.timing_nudge_ticks = 4;
    }
    const std::vector<PhoneEvent> events{
        gap_phone("k", 0, 1, "n1", 0), gap_phone("a", 1, 2, "n1", 1), gap_phone("a", 2, 3, "n2", 3),
        gap_phone("a", 2, 3, "g3", 9), // not a note reference
    };
    // The number of offsets kept follows the highest source_index seen for the note, not the
    // number of its events; trailing zeros are then dropped.
    reassociate_timing_overrides(score, events);
    // Indices 0 and 1 keep {5, 0}, and the trailing zero goes.
    EXPECT_EQ(score.notes[0].timing_boundary_offsets, (std::vector<std::int32_t>{5}));
    // A single event with index 3 keeps all four entries; the inner zero must stay because
    // position is what ties an offset to its segment.
    EXPECT_EQ(score.notes[1].timing_boundary_offsets, (std::vector<std::int32_t>{5, 0, 3}));
    EXPECT_TRUE(score.notes[2].timing_boundary_offsets.empty());
    // Losing every offset does not clear the nudge, which belongs to the note as a whole.
    EXPECT_EQ(score.notes[2].timing_nudge_ticks, 4);
}

} // namespace
} // namespace editor::phoneme
