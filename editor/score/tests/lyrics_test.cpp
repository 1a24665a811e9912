/*
 * Checks how words are laid onto notes: which notes can take a word (the slots), how a typed text
 * spreads from one note over the next, and how a whole text fills either the slots or every note.
 * Small scores are built directly in the note list, often out of time order, so that results must
 * follow the ticks and not the list. The slot tests come first because the later fills build on
 * the same rules: a slur's continuing notes and the exact markers "-" and "+" take no word of
 * their own. Filling all notes turns this round, writing the markers as lyrics and, if asked,
 * deriving the slurs from them.
 */
#include "editor/score/score_document.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace editor::score;

namespace {

// Each note lasts 100 ticks, so starts 100 apart give notes that touch without overlapping.
Note lyric_note(std::uint64_t id, std::uint32_t start, std::uint8_t channel = 0,
                std::optional<std::string> lyric = std::nullopt,
                std::optional<SlurEdge> slur = std::nullopt) {
    Note note;
    note.id = NoteId{id};
    note.start_tick = start;
    note.end_tick = start + 100;
    note.midi = 60;
    note.channel = MidiChannel(channel);
    note.lyric = std::move(lyric);
    note.slur = slur;
    return note;
}

std::vector<std::uint64_t> values(const std::vector<NoteId>& ids) {
    std::vector<std::uint64_t> out;
    for (NoteId id : ids) {
        out.push_back(id.value);
    }
    return out;
}

// The note must exist: the pointer from the lookup is not checked.
std::optional<std::string> lyric_of(const ScoreDocument& doc, std::uint64_t id) {
    return doc.find_note(NoteId{id})->lyric;
}

std::optional<SlurEdge> slur_of(const ScoreDocument& doc, std::uint64_t id) {
    return doc.find_note(NoteId{id})->slur;
}

// Notes 1..n of channel 0 at 0, 100, 200, ..., listed out of order.
ScoreDocument voice_of(std::size_t n) {
    // Added from the last note back to the first, so code that walked the list without sorting by
    // tick would give the words in reverse.
    ScoreDocument doc;
    for (std::size_t i = n; i >= 1; --i) {
        doc.notes.push_back(lyric_note(i, static_cast<std::uint32_t>((i - 1) * 100)));
    }
    return doc;
}

} // namespace

TEST(Lyrics, SlotsFollowSlursAndMelismaMarkers) {
    ScoreDocument doc;
    // In time order channel 0 is 1, 2, 3, 4 with a slur from 2 to 3. Note 2 opens the slur and is
    // a slot, 3 only continues it, and 4 is free again.
    doc.notes = {lyric_note(4, 300), lyric_note(2, 100, 0, std::nullopt, SlurEdge::Start),
                 lyric_note(3, 200, 0, std::nullopt, SlurEdge::Stop), lyric_note(1, 0),
                 lyric_note(9, 150, 1)};
    EXPECT_EQ(values(doc.lyric_slots_for(MidiChannel(0))), (std::vector<std::uint64_t>{1, 2, 4}));
    // Without a channel all notes walk together, so the note of channel 1
    // inside the slur's time span continues it.
    EXPECT_EQ(values(doc.lyric_slots_for(std::nullopt)), (std::vector<std::uint64_t>{1, 2, 4}));

    doc.find_note(NoteId{3})->slur.reset(); // the open slur swallows the rest
    EXPECT_EQ(values(doc.lyric_slots_for(MidiChannel(0))), (std::vector<std::uint64_t>{1, 2}));

    // A Stop without an open slur is an ordinary note.
    ScoreDocument stray;
    stray.notes = {lyric_note(1, 0, 0, std::nullopt, SlurEdge::Stop), lyric_note(2, 100)};
    EXPECT_EQ(values(stray.lyric_slots_for(MidiChannel(0))), (std::vector<std::uint64_t>{1, 2}));
}

TEST(Lyrics, OnlyExactMarkersAreNotSlots) {
    ScoreDocument doc;
    const std::vector<std::string> lyrics = {"-", "+", "-la", " -", "--", "+a", ""};
    for (std::size_t i = 0; i < lyrics.size(); ++i) {
        doc.notes.push_back(lyric_note(i + 1, static_cast<std::uint32_t>(i * 100), 0, lyrics[i]));
    }
    // Only the first two lyrics are markers. The comparison is on the whole lyric without
    // trimming, so " -" is a slot, and so is an empty lyric.
    EXPECT_EQ(values(doc.lyric_slots_for(MidiChannel(0))), (std::vector<std::uint64_t>{3, 4, 5, 6, 7}));
}

TEST(Lyrics, ApplyManyWordsSpreadsOverFollowingNotes) {
    ScoreDocument doc = voice_of(5);
    // Starts between notes 2 and 3, where a walk that ignored channels would give it the word "b".
    doc.notes.push_back(lyric_note(20, 150, 1, "other")); // another channel, in between
    doc.find_note(NoteId{1})->lyric = "keep";
    // Runs of spaces and tabs separate words, and blanks at the ends give no empty words. Notes 2,
    // 3 and 4 take a, b and c; note 5 is left without a word.
    EXPECT_TRUE(doc.apply_lyric_text(NoteId{2}, " a  b\tc "));
    EXPECT_EQ(lyric_of(doc, 1), "keep");
    EXPECT_EQ(lyric_of(doc, 2), "a");
    EXPECT_EQ(lyric_of(doc, 3), "b");
    EXPECT_EQ(lyric_of(doc, 4), "c");
    EXPECT_EQ(lyric_of(doc, 5), std::nullopt);
    EXPECT_EQ(lyric_of(doc, 20), "other");

    // The same words again change nothing.
    EXPECT_FALSE(doc.apply_lyric_text(NoteId{2}, "a b c"));
    // On the last note only the first word lands.
    EXPECT_TRUE(doc.apply_lyric_text(NoteId{5}, "x y z"));
    EXPECT_EQ(lyric_of(doc, 5), "x");
    EXPECT_EQ(lyric_of(doc, 4), "c");
    EXPECT_FALSE(doc.apply_lyric_text(NoteId{99}, "x y"));
}

TEST(Lyrics, ApplyOneWordTrimsAndBlankRemoves) {
    ScoreDocument doc = voice_of(2);
    EXPECT_TRUE(doc.apply_lyric_text(NoteId{1}, "  la  "));
    EXPECT_EQ(lyric_of(doc, 1), "la");
    // The result tells whether the score changed, so writing the lyric already there gives false.
    EXPECT_FALSE(doc.apply_lyric_text(NoteId{1}, "la"));
    EXPECT_TRUE(doc.apply_lyric_text(NoteId{1}, "xin-chao"));
    EXPECT_EQ(lyric_of(doc, 1), "xin-chao"); // a hyphen does not split
    // The ideographic space U+3000 counts as blank too, so the text holds no word and the lyric is
    // removed.
    EXPECT_TRUE(doc.apply_lyric_text(NoteId{1}, " \u3000 "));
    EXPECT_EQ(lyric_of(doc, 1), std::nullopt);
    EXPECT_FALSE(doc.apply_lyric_text(NoteId{1}, "   "));
    EXPECT_FALSE(doc.apply_lyric_text(NoteId{42}, "la"));
}

TEST(Lyrics, FillWritesTheActiveVoicesSlots) {
    ScoreDocument doc = voice_of(4);
    doc.find_note(NoteId{2})->slur = SlurEdge::Start;
    doc.find_note(NoteId{3})->slur = SlurEdge::Stop; // slots: 1, 2, 4
    doc.notes.push_back(lyric_note(30, 0, 3));

    // Five words meet three slots: a, b and c land on notes 1, 2 and 4, and the rest are dropped.
    // Note 3 inside the slur and note 30 on another channel get nothing.
    doc.fill_lyrics("a b c d e", 0);
    EXPECT_EQ(lyric_of(doc, 1), "a");
    EXPECT_EQ(lyric_of(doc, 2), "b");
    EXPECT_EQ(lyric_of(doc, 3), std::nullopt);
    EXPECT_EQ(lyric_of(doc, 4), "c");
    EXPECT_EQ(lyric_of(doc, 30), std::nullopt);
    EXPECT_EQ(slur_of(doc, 2), SlurEdge::Start);

    // The position counts slots, not notes: 2 is the third slot, which is note 4.
    doc.fill_lyrics("z", 2);
    EXPECT_EQ(lyric_of(doc, 4), "z");
    EXPECT_EQ(lyric_of(doc, 1), "a");

    const ScoreDocument before = doc;
    doc.fill_lyrics("q", 3); // at the end of the slots
    // The largest position must not wrap round to an early slot when it is added to.
    doc.fill_lyrics("q", std::numeric_limits<std::size_t>::max());
    doc.fill_lyrics(" \t", 0);
    EXPECT_EQ(doc, before);
}

// Here each note takes the next word, markers included. A run of markers after a word becomes one
// slur, from the word's note to the last marker's.
TEST(Lyrics, FillAllNotesWithAutoSlur) {
    struct Case {
        std::string text;
        std::vector<std::optional<SlurEdge>> slurs;
    };
    // In "la - - li" the slur starts on la, the middle marker has no edge, and the last one stops
    // it. With no word in front, as in "- - la", the first marker starts the slur itself.
    const std::vector<Case> cases = {
        {"la - - li", {SlurEdge::Start, std::nullopt, SlurEdge::Stop, std::nullopt}},
        {"- - la", {SlurEdge::Start, SlurEdge::Stop, std::nullopt, std::nullopt}},
        {"la - -", {SlurEdge::Start, std::nullopt, SlurEdge::Stop, std::nullopt}},
        {"la + li -", {SlurEdge::Start, SlurEdge::Stop, SlurEdge::Start, SlurEdge::Stop}},
    };
    for (const Case& c : cases) {
        ScoreDocument doc = voice_of(4);
        doc.find_note(NoteId{2})->slur = SlurEdge::Start; // cleared when written
        doc.fill_lyrics_all_notes(c.text, 0, true);
        for (std::uint64_t id = 1; id <= 4; ++id) {
            if (id <= c.slurs.size()) {
                EXPECT_EQ(slur_of(doc, id), c.slurs[id - 1]) << c.text << " note " << id;
            }
        }
    }

    ScoreDocument doc = voice_of(4);
    doc.fill_lyrics_all_notes("la - - li", 0, true);
    EXPECT_EQ(lyric_of(doc, 2), "-"); // the markers stay as lyrics
    // Notes 2 and 3 hold markers, and the slur closes on 3, so note 4 is a slot again.
    EXPECT_EQ(values(doc.lyric_slots_for(MidiChannel(0))), (std::vector<std::uint64_t>{1, 4}));

    // Without auto-slur the marks stay.
    ScoreDocument plain = voice_of(4);
    plain.find_note(NoteId{2})->slur = SlurEdge::Stop;
    plain.fill_lyrics_all_notes("la - - li", 0, false);
    EXPECT_EQ(slur_of(plain, 1), std::nullopt);
    EXPECT_EQ(slur_of(plain, 2), SlurEdge::Stop);
    EXPECT_EQ(lyric_of(plain, 4), "li");

    // From a start position, and notes beyond the words are not touched.
    ScoreDocument partial = voice_of(4);
    partial.find_note(NoteId{1})->slur = SlurEdge::Start;
    partial.find_note(NoteId{4})->slur = SlurEdge::Stop;
    // The position counts notes here: 1 is the second note, so "ho" and "-" fall on notes 2 and 3.
    // The edges set on 1 and 4 lie outside the words and must survive.
    partial.fill_lyrics_all_notes("ho -", 1, true);
    EXPECT_EQ(slur_of(partial, 1), SlurEdge::Start);
    EXPECT_EQ(slur_of(partial, 2), SlurEdge::Start);
    EXPECT_EQ(slur_of(partial, 3), SlurEdge::Stop);
    EXPECT_EQ(slur_of(partial, 4), SlurEdge::Stop);
    EXPECT_EQ(lyric_of(partial, 1), std::nullopt);
}
