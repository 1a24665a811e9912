// The acoustic preview of a generated two-note definition: each label's
// phoneme, note and applied bounds beside its engine row's source phone, and
// a timing label that does not fit the score.
#include "engine/onnx/private_acoustic_preview.h"
#include "engine/onnx/tests/kit.h"

#include <gtest/gtest.h>

namespace {

using engine::onnx::private_acoustic_preview;
using engine::onnx::PrivateAcousticPreviewRow;

// The two notes give five labels, since a gap stands before, between and after them. The phoneme
// and source phone come from the score and plan, not from the label text: the third timing line
// has no text at all and still yields "pau".
TEST(PrivateAcousticPreview, ListsEveryTimedLabelWithItsSourcePhone) {
    // pau, a (A4), pau, a (A4), pau.
    const auto definition = engine::onnx::kit::generated_definition(2, "voice-1", "voice");
    ASSERT_TRUE(definition.engine_score && definition.phone_plan && definition.authored_track);
    // Only the two leading numbers of a line count. The text mixes a full-context label, a CRLF
    // ending, an empty line, a line of spaces, missing text and trailing words, and still has to
    // give exactly five rows.
    const std::string lab = "0 1000000 xx^xx-pau+a=xx/A:xx/E:xx]\r\n"
                            "\n"
                            "1000000 13000000 a\n"
                            "   \n"
                            "13000000 14500000\n"
                            "14500000 23000000\n"
                            "23000000 26000000 the rest is ignored\n";
    auto rows = private_acoustic_preview(*definition.engine_score, *definition.phone_plan,
                                         *definition.authored_track, lab);
    ASSERT_TRUE(rows) << rows.error().message();
    // A gap carries no note, hence nullopt, while both notes carry 69.
    const std::vector<PrivateAcousticPreviewRow> expected = {
        {std::nullopt, "pau", "gap-0.0", 0, 1000000},         {69, "a", "note-1.0", 1000000, 13000000},
        {std::nullopt, "pau", "gap-1.0", 13000000, 14500000}, {69, "a", "note-2.0", 14500000, 23000000},
        {std::nullopt, "pau", "gap-2.0", 23000000, 26000000},
    };
    EXPECT_EQ(*rows, expected);
}

TEST(PrivateAcousticPreview, RefusesTimingThatDoesNotFit) {
    const auto definition = engine::onnx::kit::generated_definition(2, "voice-1", "voice");
    ASSERT_TRUE(definition.engine_score && definition.phone_plan && definition.authored_track);
    struct Case {
        const char* lab;
        const char* message;
    };
    // The first two cases have valid bounds throughout, so only the row count can fail them. The
    // last two have the right five rows, so the count check passes and the bad row is what is
    // reported. Rows are numbered from 1, and an end equal to its start (2..2) is already invalid.
    const Case cases[] = {
        {"0 1\n1 2\n2 3\n3 4\n", "timing has 4 rows; structured score has 5"},
        {"0 1\n1 2\n2 3\n3 4\n4 5\n5 6\n", "timing has 6 rows; structured score has 5"},
        {"0 1\n1 2\n2 2\n3 4\n4 5\n", "timing row 3 has invalid bounds 2..2"},
        {"0 1\n1 x\n2 3\n3 4\n4 5\n", "timing end must be an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lab);
        auto rows = private_acoustic_preview(*definition.engine_score, *definition.phone_plan,
                                             *definition.authored_track, c.lab);
        ASSERT_FALSE(rows);
        // A substring match leaves the error free to carry other text around the message.
        EXPECT_NE(rows.error().message().find(c.message), std::string::npos) << rows.error().message();
    }
}

} // namespace
