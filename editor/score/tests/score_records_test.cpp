/*
 * Pins down how the score records behave as plain values: what a fresh document contains, when two
 * records count as equal, how a pitch curve is sampled, how notes are ordered and which channel
 * counts as free. Each test builds its own records in memory, so the tests share no state and can
 * run in any order. The ordering checks build notes with make_note, sort them, and reduce the
 * result to a list of ids with ids_of, so a failure prints as two short number lists.
 */
#include "editor/score/note_order.h"
#include "editor/score/score_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace editor::score;

namespace {

Note make_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t midi = 60,
               std::uint8_t channel = 0) {
    Note note;
    note.id = NoteId{id};
    note.start_tick = start;
    note.end_tick = end;
    note.midi = midi;
    note.channel = MidiChannel(channel);
    return note;
}

std::vector<std::uint64_t> ids_of(const std::vector<Note>& notes) {
    std::vector<std::uint64_t> ids;
    for (const Note& n : notes) {
        ids.push_back(n.id.value);
    }
    return ids;
}

} // namespace

TEST(ScoreRecords, NewDocumentHoldsTheDocumentedDefaults) {
    const ScoreDocument doc;
    EXPECT_EQ(doc.name, "untitled");
    EXPECT_EQ(doc.ppq, 480u);
    EXPECT_EQ(doc.tempo_bpm, 120.0);
    // ASSERT stops the test here on a wrong size, because the next lines index element 0 and would
    // read out of bounds on an empty map.
    ASSERT_EQ(doc.tempo_map.size(), 1u);
    EXPECT_EQ(doc.tempo_map[0].tick, 0u);
    EXPECT_EQ(doc.tempo_map[0].bpm, 120.0);
    EXPECT_EQ(doc.time_beats, 4u);
    EXPECT_EQ(doc.time_beat_type, 4u);
    EXPECT_EQ(doc.active_channel.value, 0);
    ASSERT_EQ(doc.casts.size(), 16u);
    for (std::size_t c = 0; c < 16; ++c) {
        // Indexes count from 0 but names from 1: casts[0] is "Cast 1" and casts[15] is "Cast 16".
        EXPECT_EQ(doc.casts[c].name, "Cast " + std::to_string(c + 1));
        EXPECT_EQ(doc.casts[c].language.code, "vi");
        EXPECT_EQ(doc.casts[c].gain, 1.0f);
        EXPECT_EQ(doc.casts[c].pan, 0.0f);
        EXPECT_TRUE(doc.casts[c].cast_id.empty());
    }
    EXPECT_EQ(doc.meta.created_with, "velmora");
    EXPECT_EQ(doc.meta.stem_export_template, "{{project}} - {{channel}}.wav");
    EXPECT_TRUE(doc.meta.comments.empty());
    EXPECT_TRUE(doc.meta.batch_lyrics.empty());
    EXPECT_TRUE(doc.notes.empty());
    EXPECT_EQ(doc.next_id, 1u);
}

TEST(ScoreRecords, PlainDefaultsDifferFromANewDocument) {
    // What a reader gives for absent fields: meta without "velmora", casts
    // without names.
    const ScoreMeta meta;
    EXPECT_TRUE(meta.created_with.empty());
    EXPECT_EQ(meta.stem_export_template, "{{project}} - {{channel}}.wav");
    EXPECT_NE(meta, new_document_meta());

    VocalCast unnamed;
    EXPECT_TRUE(unnamed.name.empty());
    // default_cast takes the zero-based index, so 2 yields "Cast 3". Equality after setting only
    // the name shows that nothing else separates a plain cast from a default one.
    unnamed.name = "Cast 3";
    EXPECT_EQ(unnamed, default_cast(2));

    const Note note;
    EXPECT_FALSE(note.lyric || note.phoneme_override || note.language_override || note.slur || note.dynamic);
    EXPECT_TRUE(note.pitch_expression.points.empty());
    EXPECT_FALSE(note.pitch_expression.vibrato);
}

TEST(ScoreRecords, EqualityComparesEveryFieldAndANaNEqualsNothing) {
    ScoreDocument a;
    a.notes.push_back(make_note(1, 0, 480));
    ScoreDocument b = a;
    EXPECT_EQ(a, b);

    // operator[] creates the missing package and parameter entries. Using the last cast makes the
    // comparison reach the far end of the array and into its nested maps.
    b.casts[15].plugin_parameters["pkg"]["depth"] = base::JsonValue{nlohmann::json(1)};
    EXPECT_NE(a, b);
    ScoreDocument c = b;
    EXPECT_EQ(b, c); // deep copy, equal maps
    // nlohmann's own == treats 1 and 1.0 as equal numbers, so the distinction has to come from the
    // comparison of base::JsonValue.
    c.casts[15].plugin_parameters["pkg"]["depth"] = base::JsonValue{nlohmann::json(1.0)};
    EXPECT_NE(b, c); // JSON kinds differ: 1 is not 1.0

    ScoreDocument nan_doc;
    // NaN is unequal even to itself, so a document holding one differs from its own exact copy.
    nan_doc.tempo_map[0].bpm = std::nan("");
    const ScoreDocument nan_copy = nan_doc;
    EXPECT_NE(nan_doc, nan_copy);
    EXPECT_NE(nan_doc, ScoreDocument{});

    ScoreDocument zero;
    zero.casts[0].pan = -0.0f;
    EXPECT_EQ(zero, ScoreDocument{}); // 0.0 equals -0.0

    // The order of pitch points matters.
    Note x = make_note(1, 0, 480);
    Note y = x;
    // cents_at reads both orders as the same curve, yet the records still differ because the point
    // lists are compared element by element.
    x.pitch_expression.points = {{0.0f, 10.0f}, {1.0f, 20.0f}};
    y.pitch_expression.points = {{1.0f, 20.0f}, {0.0f, 10.0f}};
    EXPECT_NE(x, y);
    // Present-but-empty is not absent.
    x = y;
    x.lyric = "";
    EXPECT_NE(x, y);
}

// Outside the points the nearest end value holds, and between them the value is linear: 0.4 lies
// halfway from 0.2 to 0.6, giving 20 of 40 cents. Two points at one position form a step, where
// the later point wins at exactly 0.5.
TEST(ScoreRecords, CentsAtFollowsTheCurve) {
    struct Case {
        std::vector<PitchPoint> points;
        float position;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {{}, 0.3f, 0.0f},
        {{{0.5f, 30.0f}}, 0.0f, 30.0f},
        {{{0.5f, 30.0f}}, 1.0f, 30.0f},
        {{{0.2f, 0.0f}, {0.6f, 40.0f}}, 0.4f, 20.0f},
        {{{0.2f, 0.0f}, {0.6f, 40.0f}}, 0.0f, 0.0f},
        {{{0.2f, 0.0f}, {0.6f, 40.0f}}, 0.9f, 40.0f},
        {{{0.2f, 0.0f}, {0.6f, 40.0f}}, -3.0f, 0.0f},
        {{{0.6f, 40.0f}, {0.2f, 0.0f}}, 0.4f, 20.0f}, // descending order, same curve
        {{{0.5f, 10.0f}, {0.5f, 30.0f}}, 0.5f, 30.0f},
        {{{0.5f, 10.0f}, {0.5f, 30.0f}}, 0.3f, 10.0f},
        {{{0.5f, 10.0f}, {0.5f, 30.0f}}, 0.7f, 30.0f},
        {{{0.2f, 0.0f}, {0.6f, 40.0f}}, nan, 0.0f},
        {{{nan, 99.0f}, {0.5f, 7.0f}}, 0.9f, 7.0f}, // a NaN point is never chosen
        {{{0.0f, -50.0f}, {1.0f, 50.0f}}, 2.0f, 50.0f},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PitchExpression e;
        e.points = cases[i].points;
        // The comparison allows a few units of rounding, since 0.2, 0.4 and 0.6 have no exact
        // float form.
        EXPECT_FLOAT_EQ(e.cents_at(cases[i].position), cases[i].expected) << "case " << i;
    }
}

TEST(ScoreRecords, SetBoundaryOffsetNeverLeavesTrailingZeros) {
    struct Case {
        std::vector<std::int32_t> before;
        std::size_t index;
        std::int32_t value;
        std::vector<std::int32_t> after;
    };
    // Writing past the end fills the gap with zeros, and clearing the last entry also drops the
    // zeros before it, so {0, 0, 0, 5} becomes empty. A zero written past the end must not resize:
    // for the largest index, index + 1 would wrap to 0.
    const std::vector<Case> cases = {
        {{}, 3, 5, {0, 0, 0, 5}}, {{0, 0, 0, 5}, 3, 0, {}},
        {{4, 7}, 1, 0, {4}},      {{4, 7}, 0, -12, {-12, 7}},
        {{4, 7}, 9, 0, {4, 7}},   {{}, std::numeric_limits<std::size_t>::max(), 0, {}}, // nothing to allocate
    };
    for (const Case& c : cases) {
        Note note;
        note.timing_boundary_offsets = c.before;
        note.set_boundary_offset(c.index, c.value);
        EXPECT_EQ(note.timing_boundary_offsets, c.after) << "index " << c.index << " value " << c.value;
    }
}

TEST(ScoreRecords, SmallValueTypes) {
    // 200 becomes 15 by clamping; keeping the low four bits would give 8.
    EXPECT_EQ(MidiChannel(200).value, 15);
    EXPECT_EQ(MidiChannel(15).value, 15);
    EXPECT_EQ(MidiChannel(3).value, 3);
    EXPECT_LT(MidiChannel(2), MidiChannel(3));
    EXPECT_EQ(debug_text(NoteId{42}), "NoteId(42)");
    EXPECT_LT(NoteId{2}, NoteId{10});
}

TEST(ScoreRecords, NoteOrdersAreStableSortsOnTheirKeys) {
    // Document order: channel, start, midi, id.
    ScoreDocument doc;
    doc.notes = {make_note(5, 100, 200, 60, 1), make_note(4, 100, 200, 62, 0), make_note(3, 100, 200, 60, 0),
                 make_note(2, 0, 50, 70, 1), make_note(1, 100, 200, 60, 0)};
    doc.sort_notes();
    // Channel 0 comes first: ids 1 and 3 tie on start and midi and fall back to id, then 4 with
    // midi 62. On channel 1, id 2 starts earlier than id 5.
    EXPECT_EQ(ids_of(doc.notes), (std::vector<std::uint64_t>{1, 3, 4, 2, 5}));

    // Copy order ignores the channel; demo order ignores the pitch too.
    std::vector<Note> copy = {make_note(3, 100, 200, 64, 0), make_note(2, 100, 200, 60, 5),
                              make_note(1, 0, 100, 90, 9), make_note(4, 100, 200, 60, 2)};
    sort_in_copy_order(copy);
    EXPECT_EQ(ids_of(copy), (std::vector<std::uint64_t>{1, 2, 4, 3}));
    sort_in_demo_order(copy);
    // The input is now 1, 2, 4, 3, so a stable sort on start alone would leave 4 before 3; the id
    // has to break the tie.
    EXPECT_EQ(ids_of(copy), (std::vector<std::uint64_t>{1, 2, 3, 4}));

    // Equal keys keep their previous order (duplicate ids, as a loaded score
    // may hold them).
    std::vector<Note> same = {make_note(7, 0, 10), make_note(7, 0, 10)};
    same[0].lyric = "first";
    sort_in_demo_order(same);
    EXPECT_EQ(same[0].lyric, "first");
}

TEST(ScoreRecords, FreeChannelAndChannelsWithNotes) {
    ScoreDocument doc;
    doc.notes = {make_note(1, 0, 10, 60, 5), make_note(2, 0, 10, 60, 2), make_note(3, 20, 30, 60, 5)};
    EXPECT_EQ(doc.channels_with_notes(), (std::vector<MidiChannel>{MidiChannel(2), MidiChannel(5)}));

    EXPECT_EQ(doc.first_free_channel(), MidiChannel(0));
    doc.casts[0].cast_id = "zephyron.miral"; // bound: in use
    doc.casts[1].name = "Lead";              // named by the user: in use
    // Channels 0 and 1 are taken by their casts and channel 2 by a note, which leaves 3.
    EXPECT_EQ(doc.first_free_channel(), MidiChannel(3));
    doc.casts[3].model_path = " "; // blank: still free
    doc.casts[3].name = "Cast 99"; // the default naming: still free
    EXPECT_EQ(doc.first_free_channel(), MidiChannel(3));

    for (VocalCast& cast : doc.casts) {
        cast.cast_id = "custom";
    }
    EXPECT_EQ(doc.first_free_channel(), std::nullopt);
}
