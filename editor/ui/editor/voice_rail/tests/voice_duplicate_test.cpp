/*
 * Checks that duplicating a voice copies its cast settings and its notes to another channel, gives
 * the new notes fresh ids and makes the target channel active. The tests set next_id by hand so
 * that the ids to come are known, then compare the document with copies taken before the call. A
 * separate table checks the name proposed for the copy in two languages.
 */
#include "editor/ui/editor/voice_rail/voice_duplicate.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace editor::ui::voice_rail {
namespace {

// Adds a note of 480 ticks. A refused note fails the test but still returns a default id, since an
// ASSERT cannot be used in a function that returns a value.
score::NoteId duplicate_test_note(score::ScoreDocument& document, std::uint32_t start, std::uint8_t midi,
                                  std::uint8_t channel) {
    auto id = document.add_note_on_channel(start, start + 480, midi, score::MidiChannel(channel));
    EXPECT_TRUE(id.has_value());
    return id.value_or(score::NoteId{});
}

TEST(DuplicateVoice, CopiesCastAndNotesIntoTheTargetWithFreshIds) {
    score::ScoreDocument document;
    duplicate_test_note(document, 0, 60, 0);
    // The later of the two source notes is added first, and channels 0 and 4 have notes that must
    // not be copied.
    duplicate_test_note(document, 960, 64, 2);
    duplicate_test_note(document, 0, 62, 2);
    duplicate_test_note(document, 0, 70, 4);
    // Set after the notes are added, so the two copies take 40 and 41 and leave 42.
    document.next_id = 40;
    score::VocalCast& source = document.cast_mut(score::MidiChannel(2));
    source.name = "Alto";
    source.cast_id = "zephyron.tone";
    source.gain = 0.5f;
    source.language_fallbacks = {LanguageId{"ja"}};
    // source refers into the document that the call below changes, so the comparison needs its own
    // copy.
    const score::VocalCast source_before = source;
    const std::vector<score::Note> notes_before = document.notes;

    duplicate_voice(document, 2, 1, "Copy of Alto");

    score::VocalCast expected_copy = source_before;
    expected_copy.name = "Copy of Alto";
    EXPECT_EQ(document.casts[1], expected_copy);
    EXPECT_EQ(document.casts[2], source_before);
    EXPECT_EQ(document.active_channel, score::MidiChannel(1));
    EXPECT_EQ(document.next_id, 42u);

    // The source notes in document order (tick 0 before tick 960) take ids
    // 40 and 41; the list is back in document order.
    ASSERT_EQ(document.notes.size(), 6u);
    // Document order goes by channel and then by start tick, so the channels read 0, 1, 1, 2, 2, 4
    // and the copies sit at positions 1 and 2.
    std::vector<std::pair<std::uint8_t, std::uint64_t>> order;
    for (const score::Note& note : document.notes) {
        order.emplace_back(note.channel.value, note.id.value);
    }
    const auto& source_notes = notes_before;
    EXPECT_EQ(order[0].first, 0);
    EXPECT_EQ(order[1], (std::pair<std::uint8_t, std::uint64_t>{1, 40}));
    EXPECT_EQ(order[2], (std::pair<std::uint8_t, std::uint64_t>{1, 41}));
    EXPECT_EQ(order[3].first, 2);
    EXPECT_EQ(order[5].first, 4);
    EXPECT_EQ(document.notes[1].midi, 62);
    EXPECT_EQ(document.notes[1].start_tick, 0u);
    EXPECT_EQ(document.notes[2].midi, 64);
    EXPECT_EQ(document.notes[2].start_tick, 960u);
    // The source notes themselves are untouched.
    for (const score::Note& before : source_notes) {
        EXPECT_NE(document.find_note(before.id), nullptr);
        // Looked up by id, because the inserted copies have shifted the source notes to other
        // positions.
        EXPECT_EQ(*document.find_note(before.id), before);
    }
}

TEST(DuplicateVoice, IdsSaturateAtTheLargestValue) {
    score::ScoreDocument document;
    duplicate_test_note(document, 0, 60, 3);
    duplicate_test_note(document, 480, 62, 3);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Two ids are needed and just two are left. The copies take kMax - 1 and kMax, and next_id
    // stays at kMax where adding one would wrap to 0.
    document.next_id = kMax - 1;
    duplicate_voice(document, 3, 0, "copy");
    EXPECT_EQ(document.next_id, kMax);
    ASSERT_EQ(document.notes.size(), 4u);
    // The copies are on channel 0 and so sort before the source notes on channel 3.
    EXPECT_EQ(document.notes[0].id.value, kMax - 1);
    EXPECT_EQ(document.notes[1].id.value, kMax);
}

TEST(DuplicateName, TrimmedNameOrSourceChannelNumber) {
    struct NameCase {
        const char* name;
        std::uint8_t channel;
        settings::UiLanguage language;
        const char* expected;
    };
    // Channels count from 0 in the code and from 1 in the name, so channel 2 reads "voice 3". A
    // name of nothing but blanks counts as empty after trimming.
    const NameCase cases[] = {
        {"  Alto ", 2, settings::UiLanguage::English, "Copy of Alto"},
        {"", 2, settings::UiLanguage::English, "Copy of voice 3"},
        {" \t", 15, settings::UiLanguage::English, "Copy of voice 16"},
        {"Alto", 0, settings::UiLanguage::Vietnamese, "Bản sao của Alto"},
        {"", 0, settings::UiLanguage::Vietnamese, "Bản sao của giọng 1"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.expected);
        score::VocalCast cast;
        cast.name = c.name;
        EXPECT_EQ(duplicate_name(cast, c.channel, c.language), c.expected);
    }
}

} // namespace
} // namespace editor::ui::voice_rail
