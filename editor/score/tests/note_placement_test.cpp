/*
 * Checks where notes may be placed in time on a channel: fitting an interval between others,
 * adding notes, moving a block rigidly and pushing overlaps apart. Two plain walks over the whole
 * score state the rules, and a seeded random test compares the score's own results with theirs;
 * the tests after it pin single cases with exact ticks. An interval is pushed right past what
 * covers its start, then cut at the next note, and notes on other channels never take part. The
 * move walk builds on the fit walk, so a change of the fitting rule reaches both.
 */
#include "editor/score/score_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <vector>

using namespace editor::score;

namespace {

constexpr std::uint32_t kMaxTick = std::numeric_limits<std::uint32_t>::max();

// Start and end are taken as given, so zero-length notes can be made on purpose.
Note placed_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t channel = 0) {
    Note note;
    note.id = NoteId{id};
    note.start_tick = start;
    note.end_tick = end;
    note.midi = 60;
    note.channel = MidiChannel(channel);
    return note;
}

// The notes go in as they are, without any placement, so they may overlap and stand in any order.
ScoreDocument score_with(std::vector<Note> notes) {
    ScoreDocument doc;
    doc.notes = std::move(notes);
    std::uint64_t largest = 0;
    for (const Note& n : doc.notes) {
        largest = std::max(largest, n.id.value);
    }
    // One past the largest id, so an added note cannot take an id in use. For the largest 64-bit
    // value this wraps to 0, and a test that uses that id must set the counter itself.
    doc.next_id = largest + 1;
    return doc;
}

TickInterval span_of(const ScoreDocument& doc, std::uint64_t id) {
    const Note* note = doc.find_note(NoteId{id});
    return {note->start_tick, note->end_tick};
}

// The placement rules walked over the whole score, note by note: what the
// bisections of the placement code must give.
std::optional<TickInterval> walked_fit(const ScoreDocument& doc, MidiChannel channel, std::uint32_t start,
                                       std::uint32_t end, const std::set<NoteId>& ignored) {
    // An empty or reversed interval has no fit, even where the channel is free.
    if (end <= start) {
        return std::nullopt;
    }
    std::vector<TickInterval> obstacles;
    for (const Note& note : doc.notes) {
        if (note.channel == channel && !ignored.contains(note.id)) {
            obstacles.emplace_back(note.start_tick, note.end_tick);
        }
    }
    // The push below needs one pass only because the obstacles come by rising start: one that
    // starts later is met after the earlier ones have moved `a`.
    std::stable_sort(obstacles.begin(), obstacles.end(),
                     [](const TickInterval& a, const TickInterval& b) { return a.first < b.first; });
    // Obstacles starting at or before `a` push it to their end. Wanted 10..300 against 0..100 and
    // 50..200, `a` goes from 10 to 100 and then to 200. The maximum keeps an obstacle that already
    // ended from pulling it back.
    std::uint32_t a = start;
    for (const TickInterval& o : obstacles) {
        if (o.first <= a) {
            a = std::max(a, o.second);
        }
    }
    // The push used up the whole wanted interval: 0..480 against a note at 0..480 leaves nothing.
    if (a >= end) {
        return std::nullopt;
    }
    // The first obstacle starting after `a` is the nearest, so the search can stop there. It
    // starts strictly after `a`, and `end` is past `a` too, so the result is never empty.
    std::uint32_t b = end;
    for (const TickInterval& o : obstacles) {
        if (o.first > a) {
            b = std::min(b, o.first);
            break;
        }
    }
    return TickInterval{a, b};
}

// Works in two steps: first one shift for the whole block, bounded by the tightest neighbour of
// any of its notes, then a fit for each note at its shifted place.
std::int32_t walked_move(ScoreDocument& doc, const std::vector<NoteMove>& moves, std::int32_t delta) {
    if (moves.empty()) {
        return 0;
    }
    // Notes of the block move together, so they neither bound each other nor count as obstacles.
    std::set<NoteId> moving;
    for (const NoteMove& move : moves) {
        moving.insert(move.id);
    }
    // With no neighbour on a side, the room there is the largest signed 32-bit value. The sums are
    // 64-bit because unsigned ticks can differ by more than that.
    std::int64_t right = std::numeric_limits<std::int32_t>::max();
    std::int64_t left = right;
    for (const NoteMove& move : moves) {
        const Note* note = doc.find_note(move.id);
        if (note == nullptr) {
            continue;
        }
        for (const Note& other : doc.notes) {
            if (other.channel != note->channel || moving.contains(other.id)) {
                continue;
            }
            // A note that starts no earlier than this one bounds it on the right, by the gap
            // between them, or by 0 if they already overlap. The mirrored test below bounds the
            // left by notes that end no later. A fixed note that begins before and ends after this
            // one meets neither test.
            if (other.start_tick >= move.start_tick) {
                right = std::min(right,
                                 std::max<std::int64_t>(std::int64_t{other.start_tick} - move.end_tick, 0));
            }
            if (other.end_tick <= move.end_tick) {
                left =
                    std::min(left, std::max<std::int64_t>(std::int64_t{move.start_tick} - other.end_tick, 0));
            }
        }
        // Tick 0 is a bound as well. Ids that name no note have been skipped above, so they do not
        // add it.
        left = std::min<std::int64_t>(left, move.start_tick);
    }
    // Both rooms are at least 0, so the range is valid and includes 0. With 240 free on the left,
    // a request for -1000 gives -240.
    const auto applied = static_cast<std::int32_t>(std::clamp<std::int64_t>(delta, -left, right));
    // Targets come from the positions in `moves`, not from where the notes stand now, so repeated
    // calls during one drag do not add up.
    std::vector<std::pair<NoteId, TickInterval>> targets;
    for (const NoteMove& move : moves) {
        const std::int64_t start =
            std::clamp<std::int64_t>(std::int64_t{move.start_tick} + applied, 0, kMaxTick);
        // At least one tick, since the fit refuses an empty interval. The end stops at the last
        // tick, which can still leave a target empty when its start is there too.
        const std::int64_t length = std::max<std::int64_t>(std::int64_t{move.end_tick} - move.start_tick, 1);
        targets.emplace_back(move.id, TickInterval(static_cast<std::uint32_t>(start),
                                                   static_cast<std::uint32_t>(
                                                       std::min(start + length, std::int64_t{kMaxTick}))));
    }
    for (const auto& [id, target] : targets) {
        const Note* found = doc.find_note(id);
        if (found == nullptr) {
            continue;
        }
        // Notes written in earlier rounds belong to `moving` and are ignored, so the order of the
        // writes does not change any fit. Without a fit the note keeps its place.
        if (auto fit = walked_fit(doc, found->channel, target.first, target.second, moving)) {
            Note* note = doc.find_note(id);
            note->start_tick = fit->first;
            note->end_tick = fit->second;
        }
    }
    // The shift the neighbours allow, returned even if some note found no room.
    return applied;
}

} // namespace

// Scores of overlapping notes on three channels (chains that a placement is
// pushed through), blocks of up to all their notes (ids that name no note
// among them) moved from where they were or from elsewhere, and fits with
// and without ignored notes: the same results as the walks.
TEST(NotePlacement, PlacementsAgreeWithAWalkOverTheScore) {
    // The fixed seed repeats the same scores on every run with one standard library. The
    // distribution's mapping is not fixed by the standard, so another library may draw others.
    std::mt19937 rng(20261217);
    // Gives 0 to n - 1. `n` must be at least 1, or n - 1 would wrap.
    auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    for (int round = 0; round < 300; ++round) {
        ScoreDocument doc;
        const std::uint32_t count = 1 + below(60);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Every third round packs the starts into 3000 ticks. With lengths of up to 2000 the
            // notes overlap heavily there, which gives long chains of pushes.
            const std::uint32_t start = below(round % 3 == 0 ? 3000 : 30000);
            doc.notes.push_back(
                placed_note(i + 1, start, start + 1 + below(2000), static_cast<std::uint8_t>(below(3))));
        }
        if (round % 5 == 0) {
            doc.notes.back().end_tick = kMaxTick; // a note to the last tick
        }
        doc.next_id = count + 1;
        SCOPED_TRACE(round);

        std::set<NoteId> ignored;
        for (std::uint32_t i = below(4); i > 0; --i) {
            // Ids run from 1 to count + 2, so the last two name no note and must be ignored
            // without effect.
            ignored.insert(NoteId{1 + below(count + 2)});
        }
        for (int probe = 0; probe < 20; ++probe) {
            const MidiChannel channel(static_cast<std::uint8_t>(below(3)));
            const std::uint32_t start = below(35000);
            // The first probe is always empty and so must have no fit.
            const std::uint32_t end = probe == 0 ? start : start + below(3000);
            EXPECT_EQ(doc.fit_interval_ignoring(channel, start, end, ignored),
                      walked_fit(doc, channel, start, end, ignored))
                << start << ".." << end;
        }

        std::vector<NoteMove> moves;
        // Runs one id past the last note, so a block can hold an unknown id. Every fourth round
        // takes about 95 in 100 notes, the others about 20.
        for (std::uint32_t i = 0; i < count + 1; ++i) {
            if (below(100) < (round % 4 == 0 ? 95u : 20u)) {
                const Note* note = doc.find_note(NoteId{i + 1});
                // Start and end are drawn separately, each kept three times in four. The end can
                // therefore fall before the start, which tries the minimum length of one tick.
                const std::uint32_t start = note != nullptr && below(4) > 0 ? note->start_tick : below(30000);
                const std::uint32_t end =
                    note != nullptr && below(4) > 0 ? note->end_tick : start + below(900);
                moves.push_back({NoteId{i + 1}, start, end});
            }
        }
        const std::int32_t delta = static_cast<std::int32_t>(below(20001)) - 10000;
        // Copied before the move, so both ways start from the same score.
        ScoreDocument walked = doc;
        const std::int32_t expected = walked_move(walked, moves, delta);
        // The returned shift and the resulting notes are compared separately, since a note may
        // stay put while the shift is not 0.
        EXPECT_EQ(doc.move_notes_rigid(moves, delta), expected) << delta;
        EXPECT_EQ(doc.notes, walked.notes) << delta;
    }
}

TEST(NotePlacement, FitTable) {
    struct Case {
        std::vector<TickInterval> occupied; // channel 0
        TickInterval wanted;
        std::optional<TickInterval> expected;
    };
    // In the case with three notes, wanted 50..400, the start is pushed to 100 and then to 200,
    // where 200..250 is free; the note at 250 cuts the end.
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
    // Each case gets a score of its own, and its index is printed on failure since the cases have
    // no names.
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
    // Only note 1 is ignored, so note 2 still cuts the interval at 480.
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
    // Tick 900 lies inside note 1, which ends at 960, so the start is pushed there and the end
    // stays.
    EXPECT_EQ(span_of(doc, 4), TickInterval(960, 1200));
    std::vector<std::uint64_t> order;
    for (const Note& n : doc.notes) {
        order.push_back(n.id.value);
    }
    // The list goes by channel first and by start within it: note 2 starts at 0 but stands last
    // because it is on channel 3.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 1, 4, 2}));

    // No room: none, and nothing changes, the id counter included.
    const ScoreDocument before = doc;
    // 500..900 lies wholly inside 480..960, so the push takes the start past the wanted end.
    EXPECT_EQ(doc.add_note_on_channel(500, 900, 60, MidiChannel(0)), std::nullopt);
    EXPECT_EQ(doc, before);
    // A zero-length note at the very last tick has no room either.
    EXPECT_EQ(doc.add_note_on_channel(kMaxTick, kMaxTick, 60, MidiChannel(5)), std::nullopt);
    EXPECT_EQ(doc, before);
}

TEST(NotePlacement, AnExhaustedIdCounterRefusesTheAdd) {
    ScoreDocument doc = score_with({placed_note(std::numeric_limits<std::uint64_t>::max(), 0, 10)});
    // Set by hand, since one past the largest id has wrapped to 0 in the helper.
    doc.next_id = std::numeric_limits<std::uint64_t>::max();
    const ScoreDocument before = doc;
    EXPECT_EQ(doc.add_note_on_channel(100, 200, 60, MidiChannel(0)), std::nullopt);
    EXPECT_EQ(doc, before);

    // The last id that can be handed out. After it the counter stands at the largest value, and
    // the next add is refused although the interval is free.
    doc.next_id = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(doc.add_note_on_channel(100, 200, 60, MidiChannel(0)),
              NoteId{std::numeric_limits<std::uint64_t>::max() - 1});
    EXPECT_EQ(doc.next_id, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(doc.add_note_on_channel(300, 400, 60, MidiChannel(0)), std::nullopt);
}

// The block spans 480..1440. Note 1 ends at 240 and note 4 starts at 1920, so there is room for
// 240 to the left and 480 to the right. Note 5 covers the block but is on another channel.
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
    // Counted from 480 and not from the 780 of the call before, so note 2 ends up at 430.
    EXPECT_EQ(doc.move_notes_rigid(block, -50), -50);
    EXPECT_EQ(span_of(doc, 2), TickInterval(430, 910));
}

TEST(NotePlacement, RigidMoveEdgeCases) {
    ScoreDocument alone = score_with({placed_note(1, 100, 200)});
    // Nothing stands in the way but tick 0, which is 100 ticks from the note's start.
    EXPECT_EQ(alone.move_notes_rigid(std::vector<NoteMove>{{NoteId{1}, 100, 200}}, -10000), -100);
    EXPECT_EQ(span_of(alone, 1), TickInterval(0, 100));

    ScoreDocument zero = score_with({placed_note(1, 100, 100)});
    // A zero-length note gains one tick when it is moved, as the fit takes no empty interval.
    EXPECT_EQ(zero.move_notes_rigid(std::vector<NoteMove>{{NoteId{1}, 100, 100}}, 50), 50);
    EXPECT_EQ(span_of(zero, 1), TickInterval(150, 151));

    // Enclosed by a longer fixed note: bounds nothing, and the fit finds no
    // room, so the note stays.
    ScoreDocument enclosed = score_with({placed_note(1, 0, 1000), placed_note(2, 400, 500)});
    // The result of 100 is the shift the bounds allow, not a sign that the note moved.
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
    // The next note starts at high + 1000 and the moved one ends at high + 100, which leaves 900.
    EXPECT_EQ(doc.move_notes_rigid(std::vector<NoteMove>{{NoteId{1}, high, high + 100}}, 5000), 900);
    EXPECT_EQ(span_of(doc, 1), TickInterval(high + 900, high + 1000));
    // The initial position is handed in again, so the shift counts from `high` although the note
    // now stands 900 ticks later. There are 3000000000 ticks down to tick 0, so the signed limit
    // is reached first.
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

// Notes are taken by start and then by id. Note 2 is pushed to the end of note 1 and keeps its
// length of 480. Note 3, of zero length, is pushed on to 960 and gets one tick there. Note 4
// overlaps them in time but is on another channel.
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
    // Note 1 ends at the last tick, so note 2 is pushed to start there, and its end cannot go
    // further.
    doc.resolve_all_overlaps();
    EXPECT_EQ(span_of(doc, 1), TickInterval(kMaxTick - 100, kMaxTick));
    const TickInterval pushed = span_of(doc, 2);
    EXPECT_EQ(pushed.first, kMaxTick);
    EXPECT_GE(pushed.second, pushed.first); // never wraps to an end before the start
}

// The order is by start and then by id, not by list place: 2 comes before 5 at tick 0, then 3.
// Note 4 lies between them in time but is alone on its channel, so it is neither a next note nor
// has one. An unknown id has none either.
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
    // Note 4 comes first for its lower id, though note 9 starts earlier. Id 6 names no note and is
    // left out.
    EXPECT_EQ(snapshot, (std::vector<SelectionEntry>{{NoteId{4}, 200, 300, 72}, {NoteId{9}, 0, 100, 60}}));
}
