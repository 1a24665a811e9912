// Which voice is the reference voice: its cast id, trimmed, is the
// reference-audio id.
#include "editor/ui/application/reference_voice.h"

#include <gtest/gtest.h>

namespace editor::ui {
namespace {

TEST(ReferenceVoice, TheTrimmedCastIdDecides) {
    struct Case {
        std::string cast_id;
        bool reference;
    };
    // The match is on the whole id and is case-sensitive: outer spaces, tabs and newlines are
    // dropped, but a trailing "2" or capital letters make it a different voice, and an empty id is
    // no reference voice.
    const std::vector<Case> cases = {
        {"velmora.reference_audio", true},   {"  velmora.reference_audio\t\n", true},
        {"velmora.reference_audio2", false}, {"Velmora.Reference_Audio", false},
        {"zephyron.MIRAL", false},           {"", false},
    };
    for (const Case& test : cases) {
        score::ScoreDocument document;
        document.cast_mut(score::MidiChannel(4)).cast_id = test.cast_id;
        EXPECT_EQ(is_reference_voice(document, 4), test.reference) << "'" << test.cast_id << "'";
        // Only channel 4 was given the id, so its neighbour must still answer from its own cast.
        EXPECT_FALSE(is_reference_voice(document, 3));
    }
}

TEST(ReferenceVoice, AChannelPastTheListReadsTheFirstCast) {
    score::ScoreDocument document;
    document.casts.resize(2);
    document.casts[0].cast_id = "velmora.reference_audio";
    EXPECT_TRUE(is_reference_voice(document, 9));
    // Channel 1 is inside the list of two and reads its own unset id. The fallback to the first
    // cast is for channels past the end, such as 9 above.
    EXPECT_FALSE(is_reference_voice(document, 1));
}

} // namespace
} // namespace editor::ui
