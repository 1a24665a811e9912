// Lyrics far longer than any sung one, from each import format: the import
// keeps everything else of the file and cuts each such lyric to its first
// 4096 bytes, at a character boundary, with one warning that counts them.

#include "editor/im_export/io_registry.h"
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/plugin_io_adapter.h"
#include "editor/im_export/tests/musicxml_test_support.h"
#include "editor/im_export/tests/plugin_packages.h"
#include "editor/score/long_lyrics.h"

#include "base/unicode.h"
#include "test_support/repeated_text.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace editor::im_export {
namespace {

namespace fs = std::filesystem;

// "ầ" (three bytes) repeated up to at least `bytes` bytes.
std::string long_word(std::size_t bytes) {
    return test_support::repeated("\u1EA7", bytes);
}

// The 4096-byte bound falls inside the 1366th "ầ": 1365 of them stay.
const std::string kCutWord = long_word(4095);

// The lyrics of the imported notes in note order ("<none>" for none), each
// checked to be whole UTF-8.
std::vector<std::string> lyrics_of(const score::ScoreDocument& score) {
    std::vector<std::string> lyrics;
    for (const score::Note& note : score.notes) {
        lyrics.push_back(note.lyric.value_or("<none>"));
        EXPECT_TRUE(base::is_valid_utf8(lyrics.back()));
    }
    return lyrics;
}

IoWarning cut_warning(std::size_t count) {
    return {"long-lyrics-cut", fmt::format("{} lyric(s) were longer than 4096 bytes and were cut", count)};
}

TEST(LongLyricsImport, AMidiFileWithTwo200MbLyricEvents) {
    // Written by the MIDI export: a lyric event at each note's start. The
    // first event is one word of 200 MB; the second 200 MB of short words,
    // of which the first is the note's lyric.
    std::vector<std::uint8_t> file;
    {
        score::ScoreDocument song;
        ASSERT_TRUE(song.add_note_on_channel(0, 480, 60, score::MidiChannel(0)));
        ASSERT_TRUE(song.add_note_on_channel(480, 960, 62, score::MidiChannel(0)));
        ASSERT_TRUE(song.add_note_on_channel(960, 1440, 64, score::MidiChannel(0)));
        song.notes[0].lyric = long_word(200'000'000);
        std::string words;
        words.reserve(200'000'004);
        while (words.size() < 200'000'000) {
            words += "l\u00E1 ";
        }
        song.notes[1].lyric = std::move(words);
        song.notes[2].lyric = "sao";
        auto written = export_midi(song);
        ASSERT_TRUE(written) << written.error();
        file = std::move(*written);
    }
    ASSERT_GT(file.size(), 400'000'000u);
    ImportOptions options;
    options.hint = FormatHint::midi();
    auto imported = IoRegistry::with_builtins().import_score(file, options);
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(lyrics_of(imported->score), (std::vector<std::string>{kCutWord, "l\u00E1", "sao"}));
    EXPECT_EQ(imported->warnings, std::vector<IoWarning>{cut_warning(1)});
}

TEST(LongLyricsImport, AMusicXmlFileWithAHugeText) {
    const std::string huge = long_word(50'000'000);
    const std::string document = testing::partwise({testing::measure(
        1,
        testing::pitched('C', 4, 480, "<lyric><syllabic>single</syllabic><text>" + huge + "</text></lyric>") +
            testing::pitched('D', 4, 480, "<lyric><syllabic>single</syllabic><text>la</text></lyric>"))});
    ImportOptions options;
    options.hint = FormatHint::music_xml();
    auto imported = IoRegistry::with_builtins().import_score(testing::utf8(document), options);
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(lyrics_of(imported->score), (std::vector<std::string>{kCutWord, "la"}));
    EXPECT_EQ(imported->warnings, std::vector<IoWarning>{cut_warning(1)});
}

TEST(LongLyricsImport, APluginFormatReplyWithHugeLyrics) {
    // Lyrics of 9 and 10 MB and a short one, in one reply (the script's
    // memory bound leaves room for no more).
    test_support::TempDir dir;
    const fs::path package = testing::write_raw_reply_package(
        dir / "p", "({tracks: [{notes: [{startTick: 0, lyric: '\\u1EA7'.repeat(3000000)}, "
                   "{startTick: 480, lyric: 'mi'}, {startTick: 960, lyric: 'b'.repeat(10000000)}]}]})");
    const PluginIoFormat format{"fmt.raw", "Raw", {"raw"}, "fmt.raw", package, std::nullopt, {}, true, false};
    auto imported = PluginIoAdapter(format).import_score(testing::utf8("x"), ImportOptions{});
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(lyrics_of(imported->score), (std::vector<std::string>{kCutWord, "mi", std::string(4096, 'b')}));
    EXPECT_EQ(imported->warnings, std::vector<IoWarning>{cut_warning(2)});
}

TEST(LongLyricsImport, LyricsAtTheBoundStayWhole) {
    // 4096 bytes exactly, and a score without a long lyric: no warning.
    std::vector<std::uint8_t> file;
    {
        score::ScoreDocument song;
        ASSERT_TRUE(song.add_note_on_channel(0, 480, 60, score::MidiChannel(0)));
        song.notes[0].lyric = std::string(score::kMaxLyricBytes, 'a');
        file = *export_midi(song);
    }
    ImportOptions options;
    options.hint = FormatHint::midi();
    auto imported = IoRegistry::with_builtins().import_score(file, options);
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(lyrics_of(imported->score), std::vector<std::string>{std::string(score::kMaxLyricBytes, 'a')});
    EXPECT_TRUE(imported->warnings.empty());
}

} // namespace
} // namespace editor::im_export
