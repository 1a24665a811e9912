/*
 * Checks the cache that a piano roll state keeps over a score's notes: their indices in time
 * order, the running maximum of their end ticks, and a map from note id to index. Rebuilding
 * happens on request, when the dirty flag is set or the number of notes has changed. Range queries
 * then answer with a half-open pair of positions in the time order, so the cache has to be brought
 * up to date after an edit and before a query. The tests cover the order, the edges of the visible
 * range, the rebuild conditions and the reuse of storage.
 */
#include "editor/ui/piano_roll/piano_roll_state.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using editor::score::MidiChannel;
using editor::score::Note;
using editor::score::NoteId;
using editor::score::ScoreDocument;
using editor::ui::PianoRollState;

// Pitch is fixed because no test here depends on it; the channel matters as a tie-break between
// equal starts.
Note cache_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t channel = 0) {
    Note note;
    note.id = NoteId{id};
    note.start_tick = start;
    note.end_tick = end;
    note.midi = 60;
    note.channel = MidiChannel(channel);
    return note;
}

// At zoom 1 on a 120-bpm, 480-ppq score a nominal tick is a tick, so the
// pixel interval [0 + scroll, right + scroll] is the tick interval.
std::pair<std::size_t, std::size_t> ticks_range(const PianoRollState& state, const ScoreDocument& document,
                                                float from_tick, float to_tick) {
    // For ticks 5000 to 6000 this passes a view from pixel 0 to 1000, scrolled by 5000.
    return state.visible_note_range(document, 0, to_tick - from_tick, 0, from_tick, 1.0f);
}

TEST(NoteOrderCache, OrderRunningMaximumAndIdIndex) {
    ScoreDocument document;
    // Edit order, not time order: ties on start broken by channel, then id.
    document.notes = {cache_note(7, 960, 1000),   cache_note(3, 0, 10000),    cache_note(9, 480, 600, 2),
                      cache_note(5, 480, 700, 1), cache_note(4, 480, 500, 1), cache_note(1, 100, 200)};
    PianoRollState state;
    ASSERT_TRUE(state.note_order_dirty);
    state.ensure_note_order(document);
    EXPECT_FALSE(state.note_order_dirty);
    // (0 id3) (100 id1) (480 ch1 id4) (480 ch1 id5) (480 ch2 id9) (960 id7)
    EXPECT_EQ(state.note_order, (std::vector<std::size_t>{1, 5, 4, 3, 2, 0}));
    // The first note in time order ends at 10000, later than all the others, so it sets the
    // maximum at all six positions.
    EXPECT_EQ(state.running_max_end, (std::vector<std::uint32_t>(6, 10000)));
    ASSERT_EQ(state.id_index.size(), 6u);
    // The map gives the index in the document's own list, not the position in time order.
    for (std::size_t i = 0; i < document.notes.size(); ++i) {
        EXPECT_EQ(state.id_index.at(document.notes[i].id), i);
    }

    document.notes = {cache_note(1, 0, 100), cache_note(2, 50, 60), cache_note(3, 200, 300)};
    state.note_order_dirty = true;
    state.ensure_note_order(document);
    // The second note ends at 60, but the maximum stays at 100 from the first.
    EXPECT_EQ(state.running_max_end, (std::vector<std::uint32_t>{100, 100, 300}));
    EXPECT_EQ(state.id_index.size(), 3u);
}

TEST(NoteOrderCache, VisibleRanges) {
    struct Case {
        std::string name;
        std::vector<Note> notes;
        float from_tick;
        float to_tick;
        std::pair<std::size_t, std::size_t> expected;
    };
    // A position is in range once the running maximum passes the left edge and while the start is
    // at or before the right edge. An end at 480 with the view from 480 is therefore out, and a
    // start at 960 with the view to 960 is in. When nothing is visible the two positions are
    // equal.
    const std::vector<Case> cases = {
        // A long note from far left keeps the range open: B is visited and
        // left to the caller's own test.
        {"long note A and short B", {cache_note(1, 0, 10000), cache_note(2, 100, 200)}, 5000, 6000, {0, 2}},
        {"empty score", {}, 0, 1000, {0, 0}},
        {"all before the view", {cache_note(1, 0, 100), cache_note(2, 100, 200)}, 500, 900, {2, 2}},
        {"all after the view", {cache_note(1, 1000, 1100), cache_note(2, 2000, 2100)}, 0, 900, {0, 0}},
        {"an end on the left edge is out",
         {cache_note(1, 0, 480), cache_note(2, 480, 960)},
         480,
         900,
         {1, 2}},
        {"a start on the right edge is in",
         {cache_note(1, 0, 480), cache_note(2, 960, 1000)},
         100,
         960,
         {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreDocument document;
        document.notes = c.notes;
        PianoRollState state;
        state.ensure_note_order(document);
        // The flag is cleared for the empty score too.
        EXPECT_FALSE(state.note_order_dirty);
        EXPECT_EQ(ticks_range(state, document, c.from_tick, c.to_tick), c.expected);
    }
}

TEST(NoteOrderCache, ZoomZeroMapsBothEdgesToTickZero) {
    ScoreDocument document;
    document.notes = {cache_note(1, 0, 480), cache_note(2, 480, 960)};
    PianoRollState state;
    state.ensure_note_order(document);
    // No tick can be had by dividing by a zoom of 0. With both edges at tick 0, the note from 0 to
    // 480 is in and the one starting at 480 is out, whatever the scroll of 5000.
    EXPECT_EQ(state.visible_note_range(document, 0, 1000, 0, 5000, 0.0f),
              (std::pair<std::size_t, std::size_t>{0, 1}));
}

TEST(NoteOrderCache, RebuildsOnlyWhenDirtyOrTheCountChanged) {
    ScoreDocument document;
    document.notes = {cache_note(1, 0, 100), cache_note(2, 200, 300), cache_note(3, 400, 500)};
    PianoRollState state;
    state.ensure_note_order(document);

    // A moved note without the flag: the count matches, the cache stays.
    document.notes[0].start_tick = 450;
    // By time the moved note now belongs last, after the one at 400. The stale order below shows
    // why code that moves a note has to set the flag.
    document.notes[0].end_tick = 460;
    state.ensure_note_order(document);
    EXPECT_EQ(state.note_order, (std::vector<std::size_t>{0, 1, 2}));

    // A deletion without the flag still rebuilds.
    document.notes.erase(document.notes.begin() + 1);
    state.ensure_note_order(document);
    // The rebuild also picks up the earlier move: id 3 at tick 400 now precedes id 1 at 450.
    EXPECT_EQ(state.note_order, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(state.id_index.size(), 2u);
    EXPECT_EQ(state.id_index.count(NoteId{2}), 0u);
    // Erasing the middle note shifted id 3 from index 2 to 1, so an index kept from before would
    // be wrong.
    EXPECT_EQ(state.id_index.at(NoteId{3}), 1u);
}

// Equal data pointers and bucket counts show that a rebuild refills the storage it has. The score
// shrinks from 64 notes to 10, so nothing needs to grow, and the changed count alone sets off the
// rebuild.
TEST(NoteOrderCache, RebuildKeepsTheListsCapacity) {
    ScoreDocument document;
    for (std::uint64_t i = 0; i < 64; ++i) {
        document.notes.push_back(
            cache_note(i + 1, static_cast<std::uint32_t>(i * 10), static_cast<std::uint32_t>(i * 10 + 5)));
    }
    PianoRollState state;
    state.ensure_note_order(document);
    const std::size_t* order = state.note_order.data();
    const std::uint32_t* ends = state.running_max_end.data();
    const std::size_t buckets = state.id_index.bucket_count();
    document.notes.resize(10);
    state.ensure_note_order(document);
    EXPECT_EQ(state.note_order.data(), order);
    EXPECT_EQ(state.running_max_end.data(), ends);
    EXPECT_EQ(state.id_index.bucket_count(), buckets);
}

} // namespace
