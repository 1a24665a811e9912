// Lyrics, phoneme overrides and a lyrics panel text too long to keep are cut
// to their bounds at a character boundary; everything else of the score
// stays.
#include "editor/score/long_lyrics.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace editor::score {
namespace {

// `piece` repeated up to at least `bytes` bytes.
std::string repeated(std::string_view piece, std::size_t bytes) {
    // Whole pieces are appended, so the result can run past `bytes` by up to one byte less than a
    // piece: a three-byte letter asked for 5000 bytes gives 5001. `piece` must not be empty, or
    // the loop would not end.
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

// All cases share one score, one note each, so a single call has to cut some lyrics, pass over
// others and count only those it cut.
TEST(LongLyrics, EachLyricIsCutToItsBoundAtACharacterBoundary) {
    struct Case {
        const char* name;
        std::optional<std::string> lyric;
        std::optional<std::string> kept;
    };
    // The last three cases are over the bound, which gives the count of 3 expected below. The
    // four-byte case keeps 1 + 4092 = 4093 bytes, since the three bytes left cannot hold another
    // character.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", "", ""},
        {"a syllable", "s\u00E1ng", "s\u00E1ng"},
        {"exactly the bound", std::string(kMaxLyricBytes, 'a'), std::string(kMaxLyricBytes, 'a')},
        {"a byte past it", std::string(kMaxLyricBytes + 1, 'a'), std::string(kMaxLyricBytes, 'a')},
        // 4096 = 3 * 1365 + 1: the 1366th three-byte letter does not fit.
        {"three-byte letters", repeated("\u1EA7", 5000), repeated("\u1EA7", 4095)},
        // 4096 = 1 + 4 * 1023 + 3: the 1024th four-byte character does not.
        {"four-byte characters", "a" + repeated("\U0001F3B5", 200'000), "a" + repeated("\U0001F3B5", 4092)},
    };
    ScoreDocument score;
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        // The notes touch without overlapping, so each add finds room, and the new note is the
        // last in the list, where the next line writes to it.
        ASSERT_TRUE(score.add_note_on_channel(i * 480, i * 480 + 480, 60, MidiChannel(0)));
        score.notes.back().lyric = cases[i].lyric;
    }
    score.name = std::string(10'000, 'n'); // not a lyric: stays
    const ScoreDocument before = score;

    EXPECT_EQ(cut_long_lyrics(score), (CutLyrics{.lyrics = 3, .lyrics_text = false}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(score.notes[i].lyric, cases[i].kept) << cases[i].name;
        // Cutting inside a multi-byte character would leave invalid UTF-8, even if the length were
        // within the bound.
        if (score.notes[i].lyric) {
            EXPECT_TRUE(base::is_valid_utf8(*score.notes[i].lyric)) << cases[i].name;
        }
        // The earlier note with only its lyric replaced: comparing whole notes shows that no other
        // field was touched.
        Note expected = before.notes[i];
        expected.lyric = cases[i].kept;
        EXPECT_EQ(score.notes[i], expected) << cases[i].name;
    }
    EXPECT_EQ(score.name, before.name);
    // Cut once, nothing is left to cut.
    EXPECT_EQ(cut_long_lyrics(score), CutLyrics{});
}

// Overrides have a smaller bound than lyrics, 1024 bytes, and a count of their own.
TEST(LongLyrics, EachPhonemeOverrideIsCutToItsBoundAtACharacterBoundary) {
    struct Case {
        const char* name;
        std::optional<std::string> phonemes;
        std::optional<std::string> kept;
    };
    // "k,a," is four bytes, so 256 of them are exactly 1024. "ky a " is five: 204 pieces make 1020
    // bytes, and the cut keeps the next four, "ky a", without its last space. A piece may be
    // split, a character may not.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", "", ""},
        {"a syllable", "k a", "k a"},
        {"exactly the bound", repeated("k,a,", kMaxPhonemeOverrideBytes), repeated("k,a,", 1024)},
        {"a byte past it", repeated("k,a,", kMaxPhonemeOverrideBytes) + "N", repeated("k,a,", 1024)},
        {"10 MB", repeated("ky a ", 10'000'000), repeated("ky a ", 1025).substr(0, 1024)},
        // 1024 = 3 * 341 + 1: the 342nd three-byte letter does not fit.
        {"three-byte letters", repeated("ầ", 3000), repeated("ầ", 1023)},
    };
    ScoreDocument score;
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(score.add_note_on_channel(i * 480, i * 480 + 480, 60, MidiChannel(0)));
        score.notes.back().phoneme_override = cases[i].phonemes;
        // 2000 bytes lie between the two bounds, so a lyric wrongly held to the override bound
        // would show up here.
        score.notes.back().lyric = std::string(2000, 'l'); // within its own bound: stays
    }
    const ScoreDocument before = score;

    // The cases over the bound are the extra byte, the 10 MB text and the three-byte letters.
    EXPECT_EQ(cut_long_lyrics(score), (CutLyrics{.lyrics = 0, .lyrics_text = false, .overrides = 3}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(score.notes[i].phoneme_override, cases[i].kept) << cases[i].name;
        Note expected = before.notes[i];
        expected.phoneme_override = cases[i].kept;
        EXPECT_EQ(score.notes[i], expected) << cases[i].name;
    }
    EXPECT_EQ(cut_long_lyrics(score), CutLyrics{});
}

TEST(LongLyrics, TheLyricsPanelTextIsCutToItsOwnBound) {
    ScoreDocument score;
    // Exactly at the bound nothing is cut, and the flag stays false.
    score.meta.batch_lyrics = std::string(kMaxLyricsTextBytes, 'x');
    EXPECT_EQ(cut_long_lyrics(score), CutLyrics{});
    EXPECT_EQ(score.meta.batch_lyrics.size(), kMaxLyricsTextBytes);

    // Pieces of six bytes, "\u1EA7 \u00E1": after 21845 of them (131070
    // bytes), the next "\u1EA7" does not fit.
    score.meta.batch_lyrics = repeated("\u1EA7 \u00E1", 20'000'000);
    EXPECT_EQ(cut_long_lyrics(score), (CutLyrics{.lyrics = 0, .lyrics_text = true}));
    // 21845 * 6 is a whole number of pieces, so the expected text has no overshoot.
    EXPECT_EQ(score.meta.batch_lyrics, repeated("\u1EA7 \u00E1", 21845 * 6));
    EXPECT_EQ(score.meta.batch_lyrics.size(), 131070u);

    // The same cut for the lyrics line an import hands the panel.
    std::string line = repeated("\u1EA7 \u00E1", kMaxLyricsTextBytes + 1);
    // The line is cut in place, and the result tells whether anything was removed.
    EXPECT_TRUE(cut_lyrics_text(line));
    EXPECT_EQ(line, score.meta.batch_lyrics);
    // 131070 bytes are already within the bound, so a second call has nothing to do.
    EXPECT_FALSE(cut_lyrics_text(line));
}

TEST(LongLyrics, WhatWasCutIsToldInTheEditorsWords) {
    // Nothing cut gives no messages at all, not an empty one.
    EXPECT_EQ(long_lyrics_messages({}), std::vector<std::string>{});
    EXPECT_EQ(long_lyrics_messages({.lyrics = 2, .lyrics_text = true}),
              (std::vector<std::string>{"2 lyric(s) were longer than 4096 bytes and were cut",
                                        "The lyrics text was longer than 131072 bytes and was cut"}));
    // A kind with nothing cut is left out instead of being told as 0.
    EXPECT_EQ(long_lyrics_messages({.lyrics = 0, .lyrics_text = false, .overrides = 7}),
              (std::vector<std::string>{"7 phoneme override(s) were longer than 1024 bytes and were cut"}));
    // Overrides are told between the lyrics and the panel text, though `overrides` is the last
    // field named in the initializer.
    EXPECT_EQ(long_lyrics_messages({.lyrics = 1, .lyrics_text = true, .overrides = 1}),
              (std::vector<std::string>{"1 lyric(s) were longer than 4096 bytes and were cut",
                                        "1 phoneme override(s) were longer than 1024 bytes and were cut",
                                        "The lyrics text was longer than 131072 bytes and was cut"}));
}

} // namespace
} // namespace editor::score
