/*
 * Checks how label text turns into labels, from the small pieces up: the phoneme table, note names
 * and their pitches, two text scanners, then whole texts. read_label_text gives each label its
 * times, phoneme index, note and a slot among neighbours that share its start, or fails with one
 * error. Timing text has a looser reader of its own, and timing_lab_bytes writes text in the form
 * that reader takes. The tests share no state, and the error cases compare whole messages, so a
 * change of wording breaks them.
 */
#include "engine/score/label.h"
#include "engine/score/label_text.h"
#include "engine/score/phone_set.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

using engine::score::Label;
using engine::score::Note;

namespace {

std::string error_text(const engine::Error& error) {
    return error.message();
}

// A label line's context with the given central phoneme and note field.
std::string context(std::string_view phoneme, std::string_view note = "C4") {
    // The phoneme is read between "-" and "+" and the note between "/E:" and "]". No line end is
    // added, so callers choose their own.
    return "xx^pau-" + std::string(phoneme) + "+k=a/A:1/E:" + std::string(note) + "]!1";
}

} // namespace

// A label stores its phoneme as a position in this table, so a moved entry would change what an
// index means. Lookup is case-sensitive: "n" and "N" are neighbours, not one phoneme.
TEST(PhoneSet, KeepsTheModelsIndexOrder) {
    const std::vector<std::string_view> expected = {
        "a",  "b", "br", "by",  "ch", "cl", "d",  "dy", "e",  "f", "g", "gy",  "h",  "hy",
        "i",  "j", "k",  "ky",  "m",  "my", "n",  "N",  "ny", "o", "p", "pau", "py", "r",
        "ry", "s", "sh", "sil", "t",  "ts", "ty", "u",  "v",  "w", "y", "z"};
    ASSERT_EQ(engine::score::PHONE_SET.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(engine::score::PHONE_SET[i], expected[i]) << i;
        EXPECT_EQ(engine::score::phone_set_index(expected[i]), i);
    }
    EXPECT_EQ(engine::score::phone_set_index("N"), 21);
    EXPECT_EQ(engine::score::phone_set_index("n"), 20);
    EXPECT_FALSE(engine::score::phone_set_index("A"));
    EXPECT_FALSE(engine::score::phone_set_index(""));
}

TEST(NoteParse, NamesKeysAndRejections) {
    struct Case {
        std::string_view text;
        std::optional<Note> expected;
    };
    const Note highest{Note::Kind::Highest, 0};
    const Note lowest{Note::Kind::Lowest, 0};
    // A key is 12 * (octave + 1) plus the letter's semitone and the accidental: Bb4 is 60 + 11 - 1
    // = 70, and Cb-1 is -1, kept although it lies below MIDI's range. "-0" reads as octave zero,
    // so E-0 is 12 + 4 = 16. Octave 768614336404564650 gives 9223372036854775812, five above the
    // 64-bit maximum, and becomes Highest.
    const std::vector<Case> cases = {
        {"xx", Note::rest()},
        {"C4", Note::midi(60)},
        {"A4", Note::midi(69)},
        {"C-1", Note::midi(0)},
        {"Cb-1", Note::midi(-1)},
        {"Bb4", Note::midi(70)},
        {"A#3", Note::midi(58)},
        {"G9", Note::midi(127)},
        {"E-0", Note::midi(16)},
        {"C99999999999999999999", highest},
        {"C-99999999999999999999", lowest},
        {"C768614336404564650", highest}, // the key computation overflows
        {"C-768614336404564652", lowest},
        {"c4", std::nullopt},
        {"H4", std::nullopt},
        {"C", std::nullopt},
        {"", std::nullopt},
        {"C+4", std::nullopt},
        {"C-", std::nullopt},
        {"C4x", std::nullopt},
        {"C#b4", std::nullopt},
        {"C\xD9\xA4", std::nullopt}, // an Arabic-Indic digit is not an octave
        {"XX", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Note::parse(c.text), c.expected) << c.text;
    }
}

// The key is clamped to the two bounds, then turned into 440 * 2^((key - 69) / 12). Bounds 57 and
// 81 lie an octave either side of 69, hence 220 and 880. A rest gives 0 and is not raised to the
// bottom key.
TEST(LabelNote, FrequencyClampsIntoTheVoiceRange) {
    Label label;
    label.note = Note::rest();
    EXPECT_EQ(label.note_hz(40, 80), 0.0f);
    label.note = Note::midi(69);
    EXPECT_EQ(label.note_hz(40, 80), 440.0f);
    EXPECT_EQ(label.note_midi(), 69);
    label.note = Note::midi(60);
    EXPECT_EQ(label.note_hz(0, 127), static_cast<float>(440.0 * std::exp2(-9.0 / 12.0)));
    label.note = Note::midi(20);
    EXPECT_EQ(label.note_hz(57, 81), 220.0f); // clamped to the bottom key
    label.note = Note::midi(1000);
    EXPECT_EQ(label.note_hz(57, 81), 880.0f);
    label.note = Note{Note::Kind::Highest, 0};
    EXPECT_EQ(label.note_hz(57, 81), 880.0f);
    EXPECT_FALSE(label.note_midi());
    label.note = Note{Note::Kind::Lowest, 0};
    EXPECT_EQ(label.note_hz(57, 81), 220.0f);
}

TEST(TakeField, SplitsAtWhiteSpace) {
    // Leading blanks are dropped, but the separator stays at the head of rest. U+3000, the
    // ideographic space, separates fields as an ASCII space does.
    auto field = engine::score::take_field("  12\u3000rest");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->field, "12");
    EXPECT_EQ(field->rest, "\u3000rest");
    EXPECT_FALSE(engine::score::take_field("12")); // no whitespace after the field
    EXPECT_FALSE(engine::score::take_field(" \t "));
    EXPECT_FALSE(engine::score::take_field(""));
}

TEST(WordBefore, NeedsWordCharactersUpToTheTerminator) {
    // The word must run unbroken from the first character to the terminator. In "b-k+d" the dash
    // comes before the plus, so nothing is found, and "A#4]" fails at its sharp.
    EXPECT_EQ(engine::score::word_before("a+k", U'+'), "a");
    EXPECT_EQ(engine::score::word_before("ny_x+k", U'+'), "ny_x");
    EXPECT_EQ(engine::score::word_before("\u00e9\u4e00+", U'+'), "\u00e9\u4e00");
    EXPECT_FALSE(engine::score::word_before("+k", U'+'));
    EXPECT_FALSE(engine::score::word_before("b-k+d", U'+'));
    EXPECT_FALSE(engine::score::word_before("abc", U'+'));
    EXPECT_FALSE(engine::score::word_before("", U'+'));
    EXPECT_FALSE(engine::score::word_before("A#4]", U']'));
}

TEST(LabelText, ReadsLabelsWithSlotsAndContexts) {
    // The last label puts its note field ahead of the phoneme and still reads, so the order of the
    // two does not matter. Signed times, a tab separator and trailing blanks are accepted too.
    const std::string text = "\n0 100 " + context("a") + "\r\n" +          //
                             "+100 +200\t" + context("k", "xx") + "  \n" + //
                             "100 300 " + context("N", "Bb4") + "\n" +     //
                             "-5 0 E:G3]" + "-sil+x\n";
    auto labels = engine::score::read_label_text(text, "song.lab");
    ASSERT_TRUE(labels) << error_text(labels.error());
    ASSERT_EQ(labels->size(), 4u);
    EXPECT_EQ((*labels)[0].start, 0);
    EXPECT_EQ((*labels)[0].end, 100);
    EXPECT_EQ((*labels)[0].context, context("a"));
    EXPECT_EQ((*labels)[0].phoneme, *engine::score::phone_set_index("a"));
    EXPECT_EQ((*labels)[0].note, Note::midi(60));
    EXPECT_EQ((*labels)[1].note, Note::rest());
    EXPECT_EQ((*labels)[1].context, context("k", "xx"));
    EXPECT_EQ((*labels)[1].onset_slot, 0);
    EXPECT_EQ((*labels)[2].onset_slot, 1); // shares the start 100
    EXPECT_EQ((*labels)[2].phoneme, 21);
    EXPECT_EQ((*labels)[2].note, Note::midi(70));
    EXPECT_EQ((*labels)[3].start, -5); // a negative start is a valid label
    EXPECT_EQ((*labels)[3].note, Note::midi(55));
    EXPECT_EQ((*labels)[3].phoneme, *engine::score::phone_set_index("sil"));
}

TEST(LabelText, CentralPhonemeRules) {
    struct Case {
        std::string context;
        std::string expected; // phoneme, or the error text
    };
    // The phoneme is a whole word between "-" and "+". In "a-b-k+d" the word after the first dash
    // ends at another dash, so the second dash supplies k. A word outside the table is
    // unsupported; no word at all is missing.
    const std::vector<Case> cases = {
        {"xx^pau-a+k=x/E:C4]", "a"},
        {"a-b-k+d/E:C4]", "k"},
        {"x-A+y/E:C4]", "unsupported phoneme \"A\" at x.lab:1"},
        {"x-+y/E:C4]", "invalid label at x.lab:1: central phoneme is missing"},
        {"xay/E:C4]", "invalid label at x.lab:1: central phoneme is missing"},
    };
    for (const Case& c : cases) {
        auto labels = engine::score::read_label_text("0 10 " + c.context, "x.lab");
        if (labels) {
            EXPECT_EQ(engine::score::PHONE_SET[labels->front().phoneme], c.expected) << c.context;
        } else {
            EXPECT_EQ(error_text(labels.error()), c.expected) << c.context;
        }
    }
}

TEST(LabelText, NoteFieldRules) {
    struct Case {
        std::string note_field;
        std::string expected; // "ok" or the error text
    };
    // "c4", "H4" and "C" are whole words but not notes, so they are unsupported. In "A#4", "C-1"
    // and "C+4" a non-word character comes before the "]", so the field counts as missing, even
    // though Note::parse itself takes "C-1".
    const std::vector<Case> cases = {
        {"/E:xx]", "ok"},
        {"/E:A4]", "ok"},
        {"/E:C99999999999999999999]", "ok"},
        {"/E:c4]", "unsupported Sinsy note \"c4\" at x.lab:1"},
        {"/E:H4]", "unsupported Sinsy note \"H4\" at x.lab:1"},
        {"/E:C]", "unsupported Sinsy note \"C\" at x.lab:1"},
        {"/E:A#4]", "invalid label at x.lab:1: E note field is missing"},
        {"/E:C-1]", "invalid label at x.lab:1: E note field is missing"},
        {"/E:C+4]", "invalid label at x.lab:1: E note field is missing"},
        {"/E:4_4!0]", "invalid label at x.lab:1: E note field is missing"},
        {"/E:]/E:D4]", "ok"}, // the first word found wins
        {"", "invalid label at x.lab:1: E note field is missing"},
    };
    for (const Case& c : cases) {
        auto labels = engine::score::read_label_text("0 10 p-a+b" + c.note_field, "x.lab");
        EXPECT_EQ(labels ? "ok" : error_text(labels.error()), c.expected) << c.note_field;
    }
}

TEST(LabelText, LineErrorsAndLocations) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string ok = "0 10 " + context("a") + "\n";
    const std::vector<Case> cases = {
        {"", "invalid label at x.lab: label is empty"},
        {"\n \t\n\u3000\n", "invalid label at x.lab: label is empty"},
        {"0 100", "invalid label at x.lab:1: expected start, end, and context"},
        {"0 100 ", "invalid label at x.lab:1: expected start, end, and context"},
        {"+ 100 " + context("a"), "invalid label at x.lab:1: timestamps must be integers"},
        {"0.5 100 " + context("a"), "invalid label at x.lab:1: timestamps must be integers"},
        {"0 1e3 " + context("a"), "invalid label at x.lab:1: timestamps must be integers"},
        {"0 99999999999999999999 " + context("a"), "invalid label at x.lab:1: timestamps must be integers"},
        {"100 100 " + context("a"), "invalid label at x.lab:1: label duration must be positive"},
        {"\xEF\xBB\xBF"
         "0 10 " +
             context("a"),
         "invalid label at x.lab:1: timestamps must be integers"},
        {ok + "\n\n" + "5 1 " + context("a"), "invalid label at x.lab:4: label duration must be positive"},
        {ok + "bad", "invalid label at x.lab:2: expected start, end, and context"},
    };
    for (const Case& c : cases) {
        auto labels = engine::score::read_label_text(c.text, "x.lab");
        ASSERT_FALSE(labels) << c.text;
        EXPECT_EQ(error_text(labels.error()), c.expected) << c.text;
    }
    // Labels need not be contiguous or ordered.
    auto unordered = engine::score::read_label_text(
        "50 60 " + context("a") + "\n0 100 " + context("a") + "\n" + "20 30 " + context("a"), "x.lab");
    ASSERT_TRUE(unordered);
    EXPECT_EQ(unordered->size(), 3u);
}

TEST(LabelText, SharedOnsetGroupsHoldAtMostEight) {
    std::string eight;
    for (int i = 0; i < 8; ++i) {
        eight += "0 10 " + context("a") + "\n";
    }
    auto labels = engine::score::read_label_text(eight, "x.lab");
    ASSERT_TRUE(labels);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ((*labels)[i].onset_slot, i);
    }
    auto nine = engine::score::read_label_text(eight + "0 10 " + context("a"), "x.lab");
    ASSERT_FALSE(nine);
    EXPECT_EQ(error_text(nine.error()),
              "invalid label at x.lab:9: a shared-onset group contains more than eight phonemes");
    // An equal start that is not consecutive begins a new group.
    auto split =
        engine::score::read_label_text(eight + "5 10 " + context("a") + "\n0 10 " + context("a"), "x.lab");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->back().onset_slot, 0);
}

TEST(TimingLabelText, ReadsRowsNumberedWithoutBlankLines) {
    // A row needs only a start and an end: text after them is ignored, and rows may go back in
    // time, as 5..7 does after 10..20.
    auto rows = engine::score::read_timing_label_text("\n0 10 ctx more\r\n\n10\t20\n5 7");
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<engine::score::TimingRow>{{0, 10}, {10, 20}, {5, 7}}));

    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"\n\nx 10", "invalid label at input:1: timing start must be an integer"},
        {"0 10\n\n5", "invalid label at input:2: timing row has no end"},
        {"0 10\n5  \t", "invalid label at input:2: timing row has no end"},
        {"0 1.5", "invalid label at input:1: timing end must be an integer"},
        {"-1 10", "invalid timing: timing row 1 has invalid bounds -1..10"},
        {"0 1\n\n7 7", "invalid timing: timing row 2 has invalid bounds 7..7"},
    };
    for (const Case& c : cases) {
        auto result = engine::score::read_timing_label_text(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(error_text(result.error()), c.expected) << c.text;
    }
    // Text without rows gives an empty list here, where read_label_text reports an error.
    auto empty = engine::score::read_timing_label_text(" \n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(TimingLabelText, WrittenTextReadsBack) {
    std::vector<Label> labels(3);
    labels[0] = {Note::rest(), "ctx a", -20, 0, 0, 0};
    labels[1] = {Note::midi(60), "", 0, 100, 0, 0};
    labels[2] = {Note::midi(60), "x-a+y", 100, 250, 0, 0};
    auto text = engine::score::timing_lab_bytes(labels);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "-20 0 ctx a\n0 100 \n100 250 x-a+y\n");
    // Cutting up to the first line break drops the row that starts at -20, which the timing reader
    // would refuse.
    auto rows = engine::score::read_timing_label_text(text->substr(text->find('\n') + 1));
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<engine::score::TimingRow>{{0, 100}, {100, 250}}));
    EXPECT_EQ(engine::score::timing_lab_bytes({}).value(), "");
}
