// Random edit sequences on random scores keep the score's invariants: unique
// ids below next_id, channels within 0..15, no two notes of a channel sharing
// a tick, every note at least one tick long, and document order after the
// edits that promise it. The seed is fixed so that a failure reproduces.

#include "editor/score/score_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace editor::score;

namespace {

// All draws of the test come from one engine, so adding, removing or reordering a single draw
// changes each score and edit that follows it. The engine's numbers are fixed by the standard but
// the distributions' are not, so the same seed can give another sequence with another standard
// library.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // The upper bound is exclusive: below(4) gives 0 to 3. n must be at least 1, because for 0 the
    // unsigned n - 1 wraps to 4294967295 and the draw would cover the whole range.
    std::uint32_t below(std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(engine_);
    }
    // Both ends are included, unlike in below, and lo must not exceed hi.
    std::int32_t between(std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(engine_);
    }
    // below(100) gives 0 to 99, so a percent of 30 holds for 30 of the 100 values, 0 for none and
    // 100 for all.
    bool chance(std::uint32_t percent) { return below(100) < percent; }

private:
    std::mt19937 engine_;
};

// A loaded score: notes anywhere, overlapping, on a few channels, then
// repaired the way loading repairs it.
ScoreDocument random_score(Random& rng) {
    ScoreDocument doc;
    const std::uint32_t count = rng.below(40);
    for (std::uint32_t i = 0; i < count; ++i) {
        Note note;
        note.id = NoteId{i * 2 + 1}; // gaps in the ids, as after deletions
        note.start_tick = rng.below(20000);
        // The added 1 keeps the length within 1 to 2000 ticks, so the repair below gets overlaps
        // to work on but no empty notes.
        note.end_tick = note.start_tick + 1 + rng.below(2000);
        note.midi = static_cast<std::uint8_t>(55 + rng.below(10));
        note.channel = MidiChannel(static_cast<std::uint8_t>(rng.below(4)));
        doc.notes.push_back(note);
    }
    // The ids are 1, 3, 5 and so on, so with three notes the greatest is 5 and next_id becomes 7.
    // With no notes it is 1.
    doc.next_id = count * 2 + 1;
    doc.active_channel = MidiChannel(static_cast<std::uint8_t>(rng.below(4)));
    // Sorting follows the repair, so that document order is that of the repaired ticks and not of
    // the drawn ones.
    doc.resolve_all_overlaps();
    doc.sort_notes();
    return doc;
}

bool in_document_order(const ScoreDocument& doc) {
    // The key is channel, then start, then pitch, then id. As ids are unique, no two notes compare
    // equal and the order is fully determined.
    return std::is_sorted(doc.notes.begin(), doc.notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.channel, a.start_tick, a.midi, a.id) <
               std::tie(b.channel, b.start_tick, b.midi, b.id);
    });
}

// Fails the current test with the step's description on the first broken
// invariant.
void check_invariants(const ScoreDocument& doc, const std::string& step) {
    std::set<NoteId> ids;
    for (const Note& note : doc.notes) {
        ASSERT_TRUE(ids.insert(note.id).second) << step << ": id repeated " << debug_text(note.id);
        // The bound is strict because next_id has to be free still: the next added note takes
        // exactly that value, as the add step below asserts.
        ASSERT_LT(note.id.value, doc.next_id) << step;
        ASSERT_LE(note.channel.value, 15) << step;
        ASSERT_LT(note.start_tick, note.end_tick) << step << ": " << debug_text(note.id);
    }
    for (std::uint8_t c = 0; c < 16; ++c) {
        // Gathering pointers allows sorting one channel by start without touching the document,
        // whose own order is asserted only after the edits that promise it.
        std::vector<const Note*> voice;
        for (const Note& note : doc.notes) {
            if (note.channel.value == c) {
                voice.push_back(&note);
            }
        }
        std::sort(voice.begin(), voice.end(),
                  [](const Note* a, const Note* b) { return a->start_tick < b->start_tick; });
        // Comparing neighbours is enough: each note ends after it starts, so if no neighbours
        // overlap, no notes further apart do either. Notes may touch: an end of 480 followed by a
        // start of 480 passes.
        for (std::size_t i = 1; i < voice.size(); ++i) {
            ASSERT_LE(voice[i - 1]->end_tick, voice[i]->start_tick)
                << step << ": " << debug_text(voice[i - 1]->id) << " overlaps " << debug_text(voice[i]->id);
        }
    }
    const std::vector<NoteId> slots = doc.all_note_slots();
    ASSERT_EQ(slots.size(), static_cast<std::size_t>(std::count_if(
                                doc.notes.begin(), doc.notes.end(),
                                [&](const Note& n) { return n.channel == doc.active_channel; })))
        << step;
    const std::vector<MidiChannel> used = doc.used_channels();
    // is_sorted alone would accept a repeated channel, so adjacent_find rules out equal
    // neighbours. Together they demand strictly ascending channels.
    ASSERT_TRUE(std::is_sorted(used.begin(), used.end()) &&
                std::adjacent_find(used.begin(), used.end()) == used.end())
        << step;
}

// The document must hold a note, since an empty one would call below(0). Returning the id and not
// a reference lets callers keep the result while the notes vector changes.
NoteId pick_note(Random& rng, const ScoreDocument& doc) {
    return doc.notes[rng.below(static_cast<std::uint32_t>(doc.notes.size()))].id;
}

} // namespace

TEST(ScoreInvariants, RandomEditSequencesKeepTheInvariants) {
    Random rng(20240611);
    // How often each edit took effect, so that the run cannot pass by
    // exercising nothing.
    int added = 0, moved = 0, split = 0, joined = 0;
    for (int round = 0; round < 60; ++round) {
        ScoreDocument doc = random_score(rng);
        // Checking before the first edit tells a score that was already broken by the repair apart
        // from one broken by an edit.
        check_invariants(doc, "load, round " + std::to_string(round));
        for (int step = 0; step < 150; ++step) {
            const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
            // The other edits need a note to pick, so an empty document can only draw 0, the add.
            const std::uint32_t op = rng.below(doc.notes.empty() ? 1 : 7);
            if (op == 0) {
                const std::uint32_t start = rng.below(24000);
                const std::uint32_t end = start + rng.below(1500); // sometimes no length
                const auto channel = MidiChannel(static_cast<std::uint8_t>(rng.below(4)));
                // Kept to pin both outcomes: a note that is added takes this id, and a refused add
                // leaves next_id as it was.
                const std::uint64_t next_before = doc.next_id;
                const std::optional<NoteId> id =
                    doc.add_note_on_channel(start, end, static_cast<std::uint8_t>(rng.below(256)), channel);
                if (id) {
                    ++added;
                    const Note& note = *doc.find_note(*id);
                    ASSERT_EQ(id->value, next_before) << where;
                    // The document may fit the note into less room than asked for, so the start
                    // may come later and the end earlier. A request without length may still grow
                    // to one tick: start 100 and end 100 allow an end of 101.
                    ASSERT_GE(note.start_tick, start) << where;
                    ASSERT_LE(note.end_tick, std::max(end, start + 1)) << where;
                    ASSERT_LE(note.midi, 127) << where;
                    ASSERT_TRUE(in_document_order(doc)) << where << " add";
                } else {
                    ASSERT_EQ(doc.next_id, next_before) << where;
                }
                check_invariants(doc, where + " add");
            } else if (op == 1 || op == 2) {
                std::vector<NoteMove> moves;
                const std::uint32_t count = 1 + rng.below(4);
                for (std::uint32_t i = 0; i < count; ++i) {
                    const Note* note = doc.find_note(pick_note(rng, doc));
                    // pick_note can return the same note twice, and each note should be moved once
                    // per call, so repeats are dropped and fewer than count moves may remain.
                    if (std::none_of(moves.begin(), moves.end(),
                                     [&](const NoteMove& m) { return m.id == note->id; })) {
                        moves.push_back({note->id, note->start_tick, note->end_tick});
                    }
                }
                // A drag calls again with the same start positions and a new
                // total delta.
                for (int call = rng.chance(30) ? 2 : 1; call > 0; --call) {
                    const std::int32_t delta = rng.between(-3000, 3000);
                    const std::int32_t applied = doc.move_notes_rigid(moves, delta);
                    // A move may stop short, but it must not overshoot or turn round: for a delta
                    // of -500 only -500 to 0 is accepted, for a delta of 0 only 0.
                    ASSERT_TRUE(delta >= 0 ? (applied >= 0 && applied <= delta)
                                           : (applied <= 0 && applied >= delta))
                        << where;
                    moved += applied != 0;
                }
                check_invariants(doc, where + " move");
            } else if (op == 3) {
                const Note& note = *doc.find_note(pick_note(rng, doc));
                // The added 1 includes the end tick: a note from 100 to 110 is tried at 100 to
                // 110. At either edge one part would have no length, which check_invariants would
                // report if the split went through.
                const std::uint32_t tick = note.start_tick + rng.below(note.end_tick - note.start_tick + 1);
                // Copied out beforehand, because a split that adds a note can reallocate the
                // vector and leave the reference dangling.
                const NoteId id = note.id;
                if (doc.split_note(id, tick)) {
                    ++split;
                    ASSERT_TRUE(in_document_order(doc)) << where << " split";
                }
                check_invariants(doc, where + " split");
            } else if (op == 4) {
                const NoteId a = pick_note(rng, doc);
                const std::optional<NoteId> b = doc.next_note_on_channel(a);
                if (b && rng.chance(70)) {
                    doc.find_note(*b)->midi = doc.find_note(a)->midi; // make the join possible
                }
                // The argument of value_or is evaluated even when b holds a note, so each join
                // step consumes that draw. The fallback may be the note a itself or one of another
                // channel, which tries pairs that are not neighbours.
                joined += doc.join_notes(a, b.value_or(pick_note(rng, doc)));
                check_invariants(doc, where + " join");
            } else if (op == 5) {
                std::set<NoteId> doomed;
                // Between none and two existing notes are drawn, and the set merges a repeat.
                for (std::uint32_t i = rng.below(3); i > 0; --i) {
                    doomed.insert(pick_note(rng, doc));
                }
                doomed.insert(NoteId{doc.next_id + 5}); // names no note
                doc.remove_notes(doomed);
                check_invariants(doc, where + " remove");
            } else {
                if (rng.chance(15)) {
                    doc.delete_voice(MidiChannel(static_cast<std::uint8_t>(rng.below(4))));
                    check_invariants(doc, where + " delete voice");
                } else {
                    std::vector<NoteId> ids = doc.all_note_slots();
                    // The min lets resize only shrink the list: ten slots and a draw of 2 leave
                    // the first three. Without notes on the active channel the list stays empty,
                    // so the empty selection is tried too.
                    ids.resize(std::min<std::size_t>(ids.size(), 1 + rng.below(4)));
                    doc.slur_selection(ids);
                    check_invariants(doc, where + " slur");
                }
            }
            // An ASSERT inside check_invariants returns only from that helper. Without this test
            // the loop would go on editing a broken document and bury the first failure under
            // later ones.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
    // There are 60 times 150, or 9000, steps, and one edit in seven gives each kind roughly 1285
    // tries, moves twice that. The limits lie well below this, leaving room for edits that are
    // refused.
    EXPECT_GT(added, 500);
    EXPECT_GT(moved, 500);
    EXPECT_GT(split, 500);
    EXPECT_GT(joined, 200);
}
