/*
 * Runs the note edits of ScoreDocument (split, join, slur, remove, delete a voice) and its channel
 * queries on small hand-built scores. A test builds notes with edit_note, puts them in a document
 * with score_with, makes the edit, then reads the result by id through note_of or in storage order
 * through ids_of. The next_id given to score_with matters, because a split hands out that value as
 * the id of the new note. Refused edits are checked by comparing the whole document with a copy
 * taken before the call.
 */
#include "editor/score/score_document.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace editor::score;

namespace {

// The defaults put notes on one pitch and one channel, which is what a join needs; tests pass midi
// or channel only to break that or to affect the order.
Note edit_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t midi = 60,
               std::uint8_t channel = 0) {
    Note note;
    note.id = NoteId{id};
    note.start_tick = start;
    note.end_tick = end;
    note.midi = midi;
    note.channel = MidiChannel(channel);
    return note;
}

// Stores the notes in the order given, without sorting, so a test that depends on document order
// calls sort_notes itself. next_id should be above the ids in use, since a split takes it as it
// is.
ScoreDocument score_with(std::vector<Note> notes, std::uint64_t next_id) {
    ScoreDocument doc;
    doc.notes = std::move(notes);
    doc.next_id = next_id;
    return doc;
}

// Ids in storage order, so one comparison checks both which notes are left and how they are
// ordered.
std::vector<std::uint64_t> ids_of(const ScoreDocument& doc) {
    std::vector<std::uint64_t> ids;
    for (const Note& n : doc.notes) {
        ids.push_back(n.id.value);
    }
    return ids;
}

// Dereferences the lookup unchecked, so the id must be in the document. Take the reference after
// the edit: a split or removal changes the notes vector and can leave an older reference dangling.
const Note& note_of(const ScoreDocument& doc, std::uint64_t id) {
    return *doc.find_note(NoteId{id});
}

} // namespace

TEST(StructureEdits, SplitMakesTwoHalves) {
    // The fields a split treats differently are set to values other than their defaults; otherwise
    // a copied field could not be told from a cleared one.
    Note note = edit_note(1, 0, 480);
    note.lyric = "la";
    note.phoneme_override = "l a";
    note.language_override = editor::LanguageId{"en"};
    note.dynamic = "mf";
    note.accent = true;
    note.timing_nudge_ticks = 12;
    note.timing_boundary_offsets = {3, 4};
    note.pitch_expression.points = {{0.5f, 20.0f}};
    ScoreDocument doc = score_with({note}, 7);

    // The first half keeps id 1 and the new half takes next_id, 7, which moves the counter on to
    // 8.
    ASSERT_EQ(doc.split_note(NoteId{1}, 240), NoteId{7});
    EXPECT_EQ(doc.next_id, 8u);
    const Note& first = note_of(doc, 1);
    const Note& second = note_of(doc, 7);
    EXPECT_EQ(first.end_tick, 240u);
    EXPECT_EQ(first.lyric, "la");
    EXPECT_EQ(first.phoneme_override, "l a");
    EXPECT_EQ(first.language_override, editor::LanguageId{"en"});
    // The nudge and the boundary offsets belonged to the undivided note and are dropped, while the
    // pitch curve stays with the first half.
    EXPECT_EQ(first.timing_nudge_ticks, 0);
    EXPECT_TRUE(first.timing_boundary_offsets.empty());
    EXPECT_EQ(first.pitch_expression.points.size(), 1u);

    EXPECT_EQ(second.start_tick, 240u);
    EXPECT_EQ(second.end_tick, 480u);
    // The lyric and the language override stay with the first half only. The phoneme override,
    // dynamic and accent are copied, so both halves carry them.
    EXPECT_EQ(second.lyric, std::nullopt);
    EXPECT_EQ(second.phoneme_override, "l a");
    EXPECT_EQ(second.language_override, std::nullopt);
    EXPECT_EQ(second.dynamic, "mf");
    EXPECT_TRUE(second.accent);
    EXPECT_EQ(second.timing_nudge_ticks, 0);
    EXPECT_TRUE(second.pitch_expression.points.empty());
}

TEST(StructureEdits, SplitRefusals) {
    const ScoreDocument base = score_with({edit_note(1, 0, 480), edit_note(2, 600, 601)}, 3);
    // A split tick must lie strictly inside the note: 0 and 480 are the edges of note 1 and 900 is
    // past its end. Note 2 is one tick long, so it has no inner tick at all, and id 9 names no
    // note.
    for (auto [id, tick] : {std::pair{1u, 0u}, std::pair{1u, 480u}, std::pair{1u, 900u}, std::pair{2u, 600u},
                            std::pair{9u, 100u}}) {
        ScoreDocument doc = base;
        EXPECT_EQ(doc.split_note(NoteId{id}, tick), std::nullopt) << id << " at " << tick;
        EXPECT_EQ(doc, base);
    }
    // An exhausted id counter refuses instead of handing out an id twice.
    ScoreDocument exhausted = base;
    // One more step from this value would wrap the counter to 0. Tick 240 is a good place to split
    // note 1, so the counter alone causes the refusal.
    exhausted.next_id = std::numeric_limits<std::uint64_t>::max();
    const ScoreDocument before = exhausted;
    EXPECT_EQ(exhausted.split_note(NoteId{1}, 240), std::nullopt);
    EXPECT_EQ(exhausted, before);
}

TEST(StructureEdits, SplitSlurTable) {
    // The slur edge of the whole note, then of the half that keeps the id and of the half that
    // gets the new one.
    struct Case {
        std::optional<SlurEdge> before;
        std::optional<SlurEdge> first;
        std::optional<SlurEdge> second;
    };
    // A slur has to span both halves afterwards. A note that starts one keeps the start and its
    // new half gets a stop; a note that ends one hands the stop to the second half, which is now
    // the last.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt},
        {SlurEdge::Start, SlurEdge::Start, SlurEdge::Stop},
        {SlurEdge::Stop, std::nullopt, SlurEdge::Stop},
    };
    for (const Case& c : cases) {
        Note note = edit_note(1, 0, 480);
        note.slur = c.before;
        ScoreDocument doc = score_with({note}, 2);
        // Must be an ASSERT: after a refused split note 2 would not exist, and note_of would
        // dereference a failed lookup.
        ASSERT_TRUE(doc.split_note(NoteId{1}, 100));
        EXPECT_EQ(note_of(doc, 1).slur, c.first);
        EXPECT_EQ(note_of(doc, 2).slur, c.second);
    }
}

TEST(StructureEdits, SplitKeepsDocumentOrder) {
    // The second half sorts after a lower-pitched note that starts between.
    ScoreDocument doc =
        score_with({edit_note(1, 0, 1000, 72), edit_note(2, 500, 600, 48, 1), edit_note(3, 200, 300, 40)}, 4);
    doc.sort_notes();
    EXPECT_EQ(ids_of(doc), (std::vector<std::uint64_t>{1, 3, 2}));
    // Note 4 runs from 250 to 1000 on channel 0. It goes behind note 3, which starts at 200, and
    // ahead of note 2 on channel 1, so it does not land right after its own first half.
    ASSERT_EQ(doc.split_note(NoteId{1}, 250), NoteId{4});
    EXPECT_EQ(ids_of(doc), (std::vector<std::uint64_t>{1, 3, 4, 2}));
}

TEST(StructureEdits, Join) {
    ScoreDocument doc = score_with({edit_note(1, 0, 240), edit_note(2, 240, 480)}, 3);
    doc.find_note(NoteId{2})->lyric = "la";
    // The ids are passed in reverse, yet the note that starts earlier survives with its id. It had
    // no lyric, so it takes over "la" from the note that goes away.
    EXPECT_TRUE(doc.join_notes(NoteId{2}, NoteId{1}));
    ASSERT_EQ(doc.notes.size(), 1u);
    EXPECT_EQ(doc.notes[0].id, NoteId{1});
    EXPECT_EQ(doc.notes[0].end_tick, 480u);
    EXPECT_EQ(doc.notes[0].lyric, "la");

    ScoreDocument empty_lyric = score_with({edit_note(1, 0, 240), edit_note(2, 240, 480)}, 3);
    // A lyric that is set on the surviving note is kept; only an unset one is filled from the
    // other note.
    empty_lyric.find_note(NoteId{1})->lyric = "";
    empty_lyric.find_note(NoteId{2})->lyric = "la";
    EXPECT_TRUE(empty_lyric.join_notes(NoteId{1}, NoteId{2}));
    EXPECT_EQ(empty_lyric.notes[0].lyric, "");

    // Note 2 lies inside note 1. The joined note ends at the later of the two ends, 300, and not
    // at the end of the note that starts last.
    ScoreDocument overlapping = score_with({edit_note(1, 0, 300), edit_note(2, 100, 200)}, 3);
    EXPECT_TRUE(overlapping.join_notes(NoteId{1}, NoteId{2}));
    EXPECT_EQ(overlapping.notes[0].end_tick, 300u);

    // On equal starts the note named first stays.
    ScoreDocument same_start = score_with({edit_note(1, 0, 100), edit_note(2, 0, 300)}, 3);
    EXPECT_TRUE(same_start.join_notes(NoteId{2}, NoteId{1}));
    EXPECT_EQ(ids_of(same_start), (std::vector<std::uint64_t>{2}));

    // Each partner of note 1 fails one condition: note 2 leaves a gap from 240 to 300, note 3
    // touches but has another pitch, note 4 touches but is on another channel. Id 9 does not
    // exist, and a note cannot join itself.
    const ScoreDocument refusals = score_with({edit_note(1, 0, 240), edit_note(2, 300, 480),
                                               edit_note(3, 240, 300, 62), edit_note(4, 240, 300, 60, 1)},
                                              5);
    for (auto [a, b] :
         {std::pair{1u, 2u}, std::pair{1u, 3u}, std::pair{1u, 4u}, std::pair{1u, 9u}, std::pair{1u, 1u}}) {
        ScoreDocument doc_copy = refusals;
        EXPECT_FALSE(doc_copy.join_notes(NoteId{a}, NoteId{b})) << a << "+" << b;
        EXPECT_EQ(doc_copy, refusals);
    }
}

TEST(StructureEdits, SlurSelection) {
    ScoreDocument doc = score_with(
        {edit_note(1, 0, 100), edit_note(2, 100, 200), edit_note(3, 200, 300), edit_note(4, 150, 160, 60, 1)},
        5);
    for (std::uint64_t id : {1, 2, 3}) {
        doc.find_note(NoteId{id})->lyric = "w" + std::to_string(id);
    }
    // A stop left in the middle of the coming selection; the new slur has to clear it, or the
    // phrase would end at note 2.
    doc.find_note(NoteId{2})->slur = SlurEdge::Stop;
    // Listed out of order on purpose: the slur edges go by the position of the notes in the score,
    // not by the order of the ids.
    const std::vector<NoteId> three = {NoteId{3}, NoteId{1}, NoteId{2}};
    doc.slur_selection(three);
    EXPECT_EQ(note_of(doc, 1).slur, SlurEdge::Start);
    EXPECT_EQ(note_of(doc, 2).slur, std::nullopt);
    EXPECT_EQ(note_of(doc, 3).slur, SlurEdge::Stop);
    EXPECT_EQ(note_of(doc, 1).lyric, "w1");
    // With three notes the lyric stays on the first and is cleared on the others.
    EXPECT_EQ(note_of(doc, 2).lyric, std::nullopt);
    EXPECT_EQ(note_of(doc, 3).lyric, std::nullopt);

    ScoreDocument two = score_with({edit_note(1, 0, 100), edit_note(2, 100, 200)}, 3);
    two.find_note(NoteId{2})->lyric = "b";
    const std::vector<NoteId> pair = {NoteId{2}, NoteId{1}};
    two.slur_selection(pair);
    EXPECT_EQ(note_of(two, 1).slur, SlurEdge::Start);
    EXPECT_EQ(note_of(two, 2).slur, SlurEdge::Stop);
    // With two notes the second keeps its lyric, unlike the later notes of the selection of three
    // above.
    EXPECT_EQ(note_of(two, 2).lyric, "b");

    // Two voices, a single note, or no note found: nothing changes.
    const ScoreDocument before = doc;
    for (const std::vector<NoteId>& ids :
         std::vector<std::vector<NoteId>>{{NoteId{1}, NoteId{4}}, {NoteId{1}}, {NoteId{8}, NoteId{9}}, {}}) {
        doc.slur_selection(ids);
        EXPECT_EQ(doc, before);
    }
    // Unlisted notes in between are not touched.
    ScoreDocument gap = score_with({edit_note(1, 0, 100), edit_note(2, 100, 200), edit_note(3, 200, 300)}, 4);
    gap.find_note(NoteId{2})->lyric = "mid";
    const std::vector<NoteId> outer = {NoteId{1}, NoteId{3}};
    gap.slur_selection(outer);
    EXPECT_EQ(note_of(gap, 2).lyric, "mid");
    EXPECT_EQ(note_of(gap, 2).slur, std::nullopt);
}

TEST(StructureEdits, RemoveNotes) {
    ScoreDocument doc = score_with({edit_note(3, 0, 10), edit_note(1, 20, 30), edit_note(2, 40, 50)}, 9);
    doc.find_note(NoteId{2})->slur = SlurEdge::Stop;
    // Id 42 matches no note and is passed over, without keeping note 1 from being removed.
    doc.remove_notes({NoteId{1}, NoteId{42}});
    EXPECT_EQ(ids_of(doc), (std::vector<std::uint64_t>{3, 2}));
    // The counter does not go back, so the id of a removed note is not handed out again.
    EXPECT_EQ(doc.next_id, 9u);
    EXPECT_EQ(note_of(doc, 2).slur, SlurEdge::Stop);
    const ScoreDocument before = doc;
    doc.remove_notes({});
    EXPECT_EQ(doc, before);
}

TEST(StructureEdits, DeleteVoice) {
    ScoreDocument doc =
        score_with({edit_note(1, 0, 10, 60, 5), edit_note(2, 0, 10, 60, 3), edit_note(3, 50, 60, 60, 0)}, 4);
    doc.sort_notes();
    doc.active_channel = MidiChannel(3);
    doc.casts[3].name = "Guide";
    doc.casts[3].cast_id = "velmora.reference_audio";
    doc.delete_voice(MidiChannel(3));
    // Document order goes by channel before start tick: note 3 on channel 0 starts at 50, yet
    // comes before note 1 on channel 5, which starts at 0.
    EXPECT_EQ(ids_of(doc), (std::vector<std::uint64_t>{3, 1}));
    EXPECT_EQ(doc.casts[3], default_cast(3));
    // The deleted voice was the active one, so the active channel moves to one that still has
    // notes, here channel 0 with note 3.
    EXPECT_EQ(doc.active_channel, MidiChannel(0));

    // With no notes left the next channel would be chosen, but there is none after 15, so the last
    // channel stays active.
    ScoreDocument last = score_with({edit_note(1, 0, 10, 60, 15)}, 2);
    last.active_channel = MidiChannel(15);
    last.delete_voice(MidiChannel(15));
    EXPECT_EQ(last.active_channel, MidiChannel(15));

    // No notes and only two casts: the active channel steps from 4 to 5, and the cast list is
    // padded to 16 so that entry 4 exists to be reset.
    ScoreDocument empty;
    empty.casts.resize(2);
    empty.active_channel = MidiChannel(4);
    empty.delete_voice(MidiChannel(4));
    EXPECT_EQ(empty.active_channel, MidiChannel(5));
    EXPECT_EQ(empty.casts.size(), 16u);
    EXPECT_EQ(empty.casts[4], default_cast(4));

    // Another channel active: it stays.
    ScoreDocument other = score_with({edit_note(1, 0, 10, 60, 2)}, 2);
    other.active_channel = MidiChannel(7);
    other.delete_voice(MidiChannel(2));
    EXPECT_EQ(other.active_channel, MidiChannel(7));
    EXPECT_TRUE(other.notes.empty());
}

TEST(StructureEdits, UsedChannelsAndAllNoteSlots) {
    ScoreDocument doc = score_with({edit_note(4, 100, 110, 60, 5), edit_note(2, 0, 10, 60, 2),
                                    edit_note(3, 100, 110, 60, 2), edit_note(1, 100, 110, 62, 2)},
                                   5);
    doc.active_channel = MidiChannel(9);
    // Channels come in ascending order and once each, though channel 2 has three notes. Channel 9
    // has none and is listed because it is active.
    EXPECT_EQ(doc.used_channels(),
              (std::vector<MidiChannel>{MidiChannel(2), MidiChannel(5), MidiChannel(9)}));
    EXPECT_TRUE(doc.all_note_slots().empty());
    doc.active_channel = MidiChannel(2);
    // Only notes of the active channel are returned, and in sorted order although doc.notes was
    // never sorted: note 2 at tick 0, then notes 1 and 3, which share tick 100.
    EXPECT_EQ(doc.all_note_slots(), (std::vector<NoteId>{NoteId{2}, NoteId{1}, NoteId{3}}));
    EXPECT_EQ(ScoreDocument{}.used_channels(), (std::vector<MidiChannel>{MidiChannel(0)}));
}
