// Stored definitions parsed once per text: the parse read_track_definition
// gives, shared by every read of the same text, a new one for another text,
// and a text that does not parse fails every time.
#include "editor/project/parsed_definition.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <string>

namespace editor::project {
namespace {

namespace ps = project_store;

// The pretty text a definition writes back, to compare two of them.
std::string text_of(const ps::VocalTrackDefinition& definition) {
    return ps::write_track_definition_pretty(definition).value();
}

std::string definition_text(std::uint32_t seed) {
    ps::VocalTrackDefinition definition;
    definition.threads = 2;
    definition.pitch_seed = seed;
    definition.model_path = "/models/tiny";
    return ps::write_track_definition_pretty(definition).value();
}

TEST(ParsedDefinition, OneParsePerTextSharedByEveryRead) {
    const std::string text = definition_text(1);
    auto first = parsed_track_definition("voice-1", text);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(text_of(**first), text_of(ps::read_track_definition(text).value()));
    auto again = parsed_track_definition("voice-1", text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), first->get());

    // Another track's text leaves the first track's parse in place.
    auto other = parsed_track_definition("voice-2", definition_text(2));
    ASSERT_TRUE(other);
    EXPECT_NE(other->get(), first->get());
    EXPECT_EQ((*other)->pitch_seed, 2u);
    EXPECT_EQ(parsed_track_definition("voice-1", text)->get(), first->get());

    // A track keeps the parse of its last text only: a new text for it is
    // parsed, and so is the old one again.
    auto changed = parsed_track_definition("voice-1", definition_text(3));
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)->pitch_seed, 3u);
    auto back = parsed_track_definition("voice-1", text);
    ASSERT_TRUE(back);
    EXPECT_NE(back->get(), first->get());
    EXPECT_EQ(text_of(**back), text_of(**first));
}

// The digest of a text is b3sum's, whether the text is the one kept for the
// track (asked once or again), another text, or a text the track's kept one
// has since changed to.
TEST(ParsedDefinition, TheDigestOfATextIsItsBlake3WhetherTheTextIsKeptOrNot) {
    const std::string text = definition_text(11);
    const std::string other = definition_text(12);
    ASSERT_TRUE(parsed_track_definition("voice-4", text));
    EXPECT_EQ(definition_text_digest("voice-4", text), test_support::b3sum(text));
    EXPECT_EQ(definition_text_digest("voice-4", text), test_support::b3sum(text));
    EXPECT_EQ(definition_text_digest("voice-4", other), test_support::b3sum(other));
    EXPECT_EQ(definition_text_digest("voice-5", text), test_support::b3sum(text));
    ASSERT_TRUE(parsed_track_definition("voice-4", other));
    EXPECT_EQ(definition_text_digest("voice-4", other), test_support::b3sum(other));
    EXPECT_EQ(definition_text_digest("voice-4", text), test_support::b3sum(text));
}

TEST(ParsedDefinition, ATextThatDoesNotParseFailsAsTheReaderDoesEveryTime) {
    for (int round = 0; round < 2; ++round) {
        auto parsed = parsed_track_definition("voice-1", "(schema: 5");
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().text(), ps::read_track_definition("(schema: 5").error().text());
    }
}

} // namespace
} // namespace editor::project
