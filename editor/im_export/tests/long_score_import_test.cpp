// The long scores of the import benchmarks import to the very scores they
// gave before those imports were made faster: each score's text pinned by
// its SHA-256, taken from the earlier import.

#include "base/sha256.h"
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/musicxml/musicxml_adapter.h"
#include "editor/im_export/tests/long_scores.h"
#include "editor/score/score_text.h"

#include <gtest/gtest.h>

namespace editor::im_export {
namespace {

std::string score_digest(const score::ScoreDocument& score) {
    auto text = score::to_score_text(score);
    EXPECT_TRUE(text.has_value());
    return text ? base::hex_sha256(*text) : "";
}

TEST(LongScoreImport, MidiSongImportsAsPinned) {
    auto file = export_midi(testing::long_midi_song(100'000));
    ASSERT_TRUE(file.has_value()) << file.error();
    auto score = import_midi_with_auto_slur(*file, true);
    ASSERT_TRUE(score.has_value()) << score.error();
    EXPECT_EQ(score->notes.size(), 100'000u);
    EXPECT_EQ(score_digest(*score), "9c3bd91033bdc94261af3e6653ceb41e984a2fd516ec3e37464e6bbd1b17a94e");
}

TEST(LongScoreImport, MusicXmlScoreImportsAsPinned) {
    const std::string doc = testing::repeated_musicxml_score(4, 5'000);
    ImportOptions options;
    options.hint = FormatHint::music_xml();
    auto result = MusicXmlAdapter().import_score(std::vector<std::uint8_t>(doc.begin(), doc.end()), options);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->score.notes.size(), 4u * 7'500 * 4); // 7,500 measures played of 5,000
    EXPECT_EQ(score_digest(result->score),
              "c6979f3f1d09dc8391538e9496f53d4bac38788f922acc94758b78b990c6326f");
}

} // namespace
} // namespace editor::im_export
