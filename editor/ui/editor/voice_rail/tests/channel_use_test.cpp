/*
 * Checks when a channel of a score counts as in use and which channel is offered as free.
 * has_metadata judges one channel by its cast's name, cast id and model path and by its notes,
 * while channel_use collects the channels in use and the lowest free one. Each test starts from a
 * default ScoreDocument, where no channel is in use, and changes only what it asks about.
 */
#include "editor/ui/editor/voice_rail/channel_use.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace editor::ui::voice_rail {
namespace {

struct ChannelUseCase {
    const char* label;
    std::string name;
    std::string cast_id;
    std::string model_path;
    bool note = false;
    bool in_use = false;
};

TEST(HasMetadata, NamesIdsPathsAndNotes) {
    // The cases fit a match on "Cast" plus a space at the very start of the name, with case and
    // leading spaces significant: "Cast 3 copy" still passes as a default name, "Cast" and
    // "Casting" do not. Names, ids and paths made only of blanks count as empty.
    const ChannelUseCase cases[] = {
        {"default name", "Cast 3", "", "", false, false},
        {"default name after spaces", "  Cast 3", "", "", false, true},
        {"four-byte name", "Cast", "", "", false, true},
        {"other letter case", "cast 3", "", "", false, true},
        {"longer word", "Casting", "", "", false, true},
        {"prefix kept", "Cast 3 copy", "", "", false, false},
        {"blank name", "   ", "", "", false, false},
        {"empty name", "", "", "", false, false},
        {"short own name", "Alt", "", "", false, true},
        {"own name", "Alto", "", "", false, true},
        {"cast id of spaces", "Cast 3", "   ", "", false, false},
        {"model path of spaces", "Cast 3", "", " \t", false, false},
        {"bound cast id", "Cast 3", "zephyron.tone", "", false, true},
        {"model path", "Cast 3", "", "/models/TONE", false, true},
        {"one note", "Cast 3", "", "", true, true},
    };
    for (const ChannelUseCase& c : cases) {
        SCOPED_TRACE(c.label);
        score::ScoreDocument document;
        // Channels count from 0 and default names from 1, so channel 2 goes with "Cast 3".
        score::VocalCast& cast = document.cast_mut(score::MidiChannel(2));
        cast.name = c.name;
        cast.cast_id = c.cast_id;
        cast.model_path = c.model_path;
        if (c.note) {
            ASSERT_TRUE(document.add_note_on_channel(0, 480, 60, score::MidiChannel(2)).has_value());
        }
        EXPECT_EQ(has_metadata(document, 2), c.in_use);
        // The other channels keep their default names and stay free.
        EXPECT_FALSE(has_metadata(document, 1));
    }
}

TEST(HasMetadata, ChannelPastTheCastListReadsTheFirstCast) {
    score::ScoreDocument document;
    // Leaves casts 0 and 1 only, so channel 9 has no entry of its own.
    document.casts.resize(2);
    document.casts[0].name = "Soprano";
    EXPECT_TRUE(has_metadata(document, 9));
    // Nothing but the first cast's name changes, so the flipped answer must come from that cast.
    document.casts[0].name = "Cast 1";
    EXPECT_FALSE(has_metadata(document, 9));
}

// The channels in use and the free one, from a walk over the notes and from
// the notes counted per channel alike.
TEST(ChannelsInUse, AscendingWithTheLowestFreeChannel) {
    const auto both = [](const score::ScoreDocument& document) {
        // Indexed by channel value and zeroed first, since channels without notes must count as 0.
        std::array<std::size_t, score::kChannelCount> counted{};
        for (const score::Note& note : document.notes) {
            ++counted[note.channel.value];
        }
        return std::array<ChannelUse, 2>{channel_use(document), channel_use(document, counted)};
    };
    const auto listed = [](const ChannelUse& use) {
        return std::vector<std::uint8_t>(use.in_use().begin(), use.in_use().end());
    };
    score::ScoreDocument document;
    for (const ChannelUse& use : both(document)) {
        EXPECT_TRUE(use.in_use().empty());
        EXPECT_EQ(use.free, std::optional<std::uint8_t>(0));
    }

    // Use comes from a name on one channel and notes on two others, added out of order. The result
    // is still sorted, and 1 is the first gap in 0, 3, 5.
    document.cast_mut(score::MidiChannel(5)).name = "Alto";
    ASSERT_TRUE(document.add_note_on_channel(0, 480, 60, score::MidiChannel(0)).has_value());
    ASSERT_TRUE(document.add_note_on_channel(0, 480, 60, score::MidiChannel(3)).has_value());
    for (const ChannelUse& use : both(document)) {
        EXPECT_EQ(listed(use), (std::vector<std::uint8_t>{0, 3, 5}));
        EXPECT_EQ(use.free, std::optional<std::uint8_t>(1));
    }

    // A cast id alone is enough to occupy a channel. With all sixteen taken there is no free
    // channel, which is an empty optional and not a number past the end.
    for (std::uint8_t c = 0; c < 16; ++c) {
        document.cast_mut(score::MidiChannel(c)).cast_id = "custom";
    }
    for (const ChannelUse& use : both(document)) {
        EXPECT_EQ(use.in_use().size(), 16u);
        EXPECT_EQ(use.free, std::nullopt);
    }
}

} // namespace
} // namespace editor::ui::voice_rail
