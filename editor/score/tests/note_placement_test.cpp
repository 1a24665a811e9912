#include "editor/score/score_document.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace editor::score;

namespace {

constexpr std::uint32_t kMaxTick = std::numeric_limits<std::uint32_t>::max();

Note placed_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t channel = 0) {
    Note note;
    note.id = NoteId{id};
    note.start_tick = start;
    note.end_tick = end;
    note.midi = 60;
    note.channel = MidiChannel(channel);
    return note;
}

ScoreDocument score_with(std::vector<Note> notes) {
    ScoreDocument doc;
    doc.notes = std::move(notes);
    std::uint64_t largest = 0;
    for (const Note& n : doc.notes) {
        largest = std::max(largest, n.id.value);
    }
    doc.next_id = largest + 1;
    return doc;
}

TickInterval span_of(const ScoreDocument& doc, std::uint64_t id) {
    const Note* note = doc.find_note(NoteId{id});
    return {note->start_tick, note->end_tick};
}

} // namespace

TEST(NotePlacement, FitTable) {
    struct Case {
        std::vector<TickInterval> occupied; // channel 0
        TickInterval wanted;
        std::optional<TickInterval> expected;
    };
    const std::vector<Case> cases = {
        {{}, {100, 200}, TickInterval{100, 200}},
        {{}, {200, 200}, std::nullopt},
        {{}, {300, 200}, std::nullopt},
        {{{0, 480}}, {0, 480}, std::nullopt},
        {{{0, 480}}, {240, 960}, TickInterval{480, 960}},
        {{{240, 480}}, {0, 960}, TickInterval{0, 240}},
        {{{480, 960}}, {0, 480}, TickInterval{0, 480}},   // touching at the end
        {{{0, 240}}, {240, 480}, TickInterval{240, 480}}, // touching at the start
        {{{0, 100}, {50, 200}}, {10, 300}, TickInterval{200, 300}},
        {{{50, 200}, {0, 100}}, {10, 300}, TickInterval{200, 300}}, // list order does not matter
        {{{100, 100}}, {100, 300}, TickInterval{100, 300}},         // zero length does not push...
        {{{150, 150}}, {100, 300}, TickInterval{100, 150}},         // ...but cuts after the start
        {{{0, 100}, {100, 200}, {250, 260}}, {50, 400}, TickInterval{200, 250}},
        {{{0, kMaxTick}}, {10, 20}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<Note> notes;
        std::uint64_t id = 1;
        for (const TickInterval& t : cases[i].occupied) {
            notes.push_back(placed_note(id++, t.first, t.second));
        }
        // A note on another channel never constrains.
        notes.push_back(placed_note(99, 0, kMaxTick, 1));
        const ScoreDocument doc = score_with(notes);
        EXPECT_EQ(
            doc.fit_interval(MidiChannel(0), cases[i].wanted.first, cases[i].wanted.second, std::nullopt),
            cases[i].expected)
            << "case " << i;
    }
}

TEST(NotePlacement, IgnoredNotesAreNoObstacles) {
    const ScoreDocument doc = score_with({placed_note(1, 0, 480), placed_note(2, 480, 960)});
    EXPECT_EQ(doc.fit_interval(MidiChannel(0), 0, 480, NoteId{1}), TickInterval(0, 480));
    EXPECT_EQ(doc.fit_interval(MidiChannel(0), 0, 960, NoteId{1}), TickInterval(0, 480));
    EXPECT_EQ(doc.fit_interval_ignoring(MidiChannel(0), 0, 960, {NoteId{1}, NoteId{2}}),
              TickInterval(0, 960));
}

TEST(NotePlacement, AddTakesAFreshIdAndKeepsDocumentOrder) {
    ScoreDocument doc = score_with({placed_note(1, 480, 960), placed_note(2, 0, 100, 3)});
    // No length: one tick. A pitch above 127 is stored as 127.
    const auto id = doc.add_note_on_channel(200, 200, 200, MidiChannel(0));
    ASSERT_EQ(id, NoteId{3});
    EXPECT_EQ(span_of(doc, 3), TickInterval(200, 201));
    EXPECT_EQ(doc.find_note(NoteId{3})->midi, 127);
    EXPECT_EQ(doc.next_id, 4u);
    // Fitted into the free part.
    EXPECT_EQ(doc.add_note_on_channel(900, 1200, 64, MidiChannel(0)), NoteId{4});
    EXPECT_EQ(span_of(doc, 4), TickInterval(960, 1200));
    std::vector<std::uint64_t> order;
    for (const Note& n : doc.notes) {
        order.push_back(n.id.value);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 1, 4, 2}));

    // No room: none, and nothing changes, the id counter included.
    const ScoreDocument before = doc;
    EXPECT_EQ(doc.add_note_on_channel(500, 900, 60, MidiChannel(0)), std::nullopt);
    EXPECT_EQ(doc, before);
    // A zero-length note at the very last tick has no room either.
    EXPECT_EQ(doc.add_note_on_channel(kMaxTick, kMaxTick, 60, MidiChannel(5)), std::nullopt);
    EXPECT_EQ(doc, before);
}

TEST(NotePlacement, AnExhaustedIdCounterRefusesTheAdd) {
    ScoreDocument doc = score_with({placed_note(std::numeric_limits<std::uint64_t>::max(), 0, 10)});
    doc.next_id = std::numeric_limits<std::uint64_t>::max();
    const ScoreDocument before = doc;
    EXPECT_EQ(doc.add_note_on_channel(100, 200, 60, MidiChannel(0)), std::nullopt);
    EXPECT_EQ(doc, before);

    doc.next_id = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(doc.add_note_on_channel(100, 200, 60, MidiChannel(0)),
              NoteId{std::numeric_limits<std::uint64_t>::max() - 1});
    EXPECT_EQ(doc.next_id, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(doc.add_note_on_channel(300, 400, 60, MidiChannel(0)), std::nullopt);
}

TEST(NotePlacement, RigidMoveStopsAtNeighbours) {
    const ScoreDocument base =
        score_with({placed_note(1, 0, 240), placed_note(2, 480, 960), placed_note(3, 960, 1440),
                    placed_note(4, 1920, 2400), placed_note(5, 0, 5000, 1)});
    const std::vector<NoteMove> block = {{NoteId{2}, 480, 960}, {NoteId{3}, 960, 1440}};

    struct Case {
        std::int32_t requested;
        std::int32_t applied;
    };
    for (const Case c : {Case{-1000, -240}, Case{1000, 480}, Case{100, 100}, Case{0, 0}}) {
        ScoreDocument doc = base;
        EXPECT_EQ(doc.move_notes_rigid(block, c.requested), c.applied) << c.requested;
        EXPECT_EQ(span_of(doc, 2), TickInterval(480 + c.applied, 960 + c.applied));
        EXPECT_EQ(span_of(doc, 3), TickInterval(960 + c.applied, 1440 + c.applied));
        EXPECT_EQ(span_of(doc, 1), TickInterval(0, 240));
        EXPECT_EQ(span_of(doc, 5), TickInterval(0, 5000));
    }

    // Each call moves from the initial positions, not the previous result.
    ScoreDocument doc = base;
    doc.move_notes_rigid(block, 300);
    EXPECT_EQ(doc.move_notes_rigid(block, -50), -50);
    EXPECT_EQ(span_of(doc, 2), TickInterval(430, 910));
}

TEST(NotePlacement, RigidMoveEdgeCases) {
    ScoreDocument alone = score_with({placed_note(1, 100, 200)});
    EXPECT_EQ(alone.move_notes_rigid(std::vector<NoteMove>{{NoteId{1}, 100, 200}}, -10000), -100);
    EXPECT_EQ(span_of(alone, 1), TickInterval(0, 100));

    ScoreDocument zero = score_with({placed_note(1, 100, 100)});
    EXPECT_EQ(zero.move_notes_rigid(std::vector<NoteMove>{{NoteId{1}, 100, 100}}, 50), 50);
    EXPECT_EQ(span_of(zero, 1), TickInterval(150, 151));

    // Enclosed by a longer fixed note: bounds nothing, and the fit finds no
    // room, so the note stays.
    ScoreDocument enclosed = score_with({placed_note(1, 0, 1000), placed_note(2, 400, 500)});
    EXPECT_EQ(enclosed.move_notes_rigid(std::vector<NoteMove>{{NoteId{2}, 400, 500}}, 100), 100);
    EXPECT_EQ(span_of(enclosed, 2), TickInterval(400, 500));

    ScoreDocument any = score_with({placed_note(1, 0, 10)});
    EXPECT_EQ(any.move_notes_rigid({}, 500), 0);
    // Unknown ids add no bound and move nothing.
    EXPECT_EQ(any.move_notes_rigid(std::vector<NoteMove>{{NoteId{9}, 0, 10}}, 500), 500);
    EXPECT_EQ(span_of(any, 1), TickInterval(0, 10));
}

TEST(NotePlacement, RigidMoveBeyondTheSignedRangeSaturates) {
    // Ticks above 2^31 would wrap in 32-bit signed arithmetic.
    const std::uint32_t high = 3000000000u;
    ScoreDocument doc =
        score_with({placed_note(1, high, high + 100), placed_note(2, high + 1000, high + 1100)});
    EXPECT_EQ(doc.move_notes_rigid(std::vector<NoteMove>{{NoteId{1}, high, high + 100}}, 5000), 900);
    EXPECT_EQ(span_of(doc, 1), TickInterval(high + 900, high + 1000));
    EXPECT_EQ(doc.move_notes_rigid(std::vector<NoteMove>{{NoteId{1}, high, high + 100}},
                                   std::numeric_limits<std::int32_t>::min()),
              -2147483647); // the room to the left, at most the signed maximum
    EXPECT_EQ(span_of(doc, 1), TickInterval(high - 2147483647u, high - 2147483647u + 100));

    // Near the last tick the target has no room left (start and end both at
    // the last tick): the note stays and never ends before it starts.
    ScoreDocument top = score_with({placed_note(1, kMaxTick - 10, kMaxTick)});
    EXPECT_EQ(top.move_notes_rigid(std::vector<NoteMove>{{NoteId{1}, kMaxTick - 10, kMaxTick}}, 1000), 1000);
    const TickInterval moved = span_of(top, 1);
    EXPECT_LT(moved.first, moved.second);
    EXPECT_EQ(moved.second, kMaxTick);
}

TEST(NotePlacement, ResolveAllOverlaps) {
    ScoreDocument doc = score_with({placed_note(1, 0, 480), placed_note(2, 240, 720),
                                    placed_note(3, 240, 240), placed_note(4, 100, 200, 1)});
    doc.resolve_all_overlaps();
    EXPECT_EQ(span_of(doc, 1), TickInterval(0, 480));
    EXPECT_EQ(span_of(doc, 2), TickInterval(480, 960));
    EXPECT_EQ(span_of(doc, 3), TickInterval(960, 961));
    EXPECT_EQ(span_of(doc, 4), TickInterval(100, 200));
    EXPECT_EQ(doc.notes[0].id, NoteId{1}); // list order unchanged

    // Same start: the lower id stays.
    ScoreDocument tie = score_with({placed_note(7, 0, 100), placed_note(3, 0, 50)});
    tie.resolve_all_overlaps();
    EXPECT_EQ(span_of(tie, 3), TickInterval(0, 50));
    EXPECT_EQ(span_of(tie, 7), TickInterval(50, 150));

    // An unpushed zero-length note keeps zero length.
    ScoreDocument zero = score_with({placed_note(1, 0, 10), placed_note(2, 20, 20)});
    zero.resolve_all_overlaps();
    EXPECT_EQ(span_of(zero, 2), TickInterval(20, 20));
}

TEST(NotePlacement, ResolvePastTheLastTickSaturates) {
    ScoreDocument doc =
        score_with({placed_note(1, kMaxTick - 100, kMaxTick), placed_note(2, kMaxTick - 50, kMaxTick)});
    doc.resolve_all_overlaps();
    EXPECT_EQ(span_of(doc, 1), TickInterval(kMaxTick - 100, kMaxTick));
    const TickInterval pushed = span_of(doc, 2);
    EXPECT_EQ(pushed.first, kMaxTick);
    EXPECT_GE(pushed.second, pushed.first); // never wraps to an end before the start
}

TEST(NotePlacement, NextNoteOnChannel) {
    const ScoreDocument doc = score_with({placed_note(5, 0, 100), placed_note(2, 0, 100),
                                          placed_note(3, 200, 300), placed_note(4, 150, 160, 1)});
    EXPECT_EQ(doc.next_note_on_channel(NoteId{2}), NoteId{5});
    EXPECT_EQ(doc.next_note_on_channel(NoteId{5}), NoteId{3});
    EXPECT_EQ(doc.next_note_on_channel(NoteId{3}), std::nullopt);
    EXPECT_EQ(doc.next_note_on_channel(NoteId{4}), std::nullopt);
    EXPECT_EQ(doc.next_note_on_channel(NoteId{42}), std::nullopt);
}

TEST(NotePlacement, SelectionSnapshotInIdOrder) {
    ScoreDocument doc = score_with({placed_note(9, 0, 100), placed_note(4, 200, 300)});
    doc.find_note(NoteId{4})->midi = 72;
    const auto snapshot = doc.selection_snapshot({NoteId{9}, NoteId{4}, NoteId{6}});
    EXPECT_EQ(snapshot, (std::vector<SelectionEntry>{{NoteId{4}, 200, 300, 72}, {NoteId{9}, 0, 100, 60}}));
}
