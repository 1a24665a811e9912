// Stored definitions parsed once per text: the parse read_track_definition
// gives, shared by every read of the same text, a new one for another text,
// and a text that does not parse fails every time.
#include "editor/project/parsed_definition.h"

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
    auto first = parsed_track_definition(text);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(text_of(**first), text_of(ps::read_track_definition(text).value()));
    auto again = parsed_track_definition(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), first->get());

    auto other = parsed_track_definition(definition_text(2));
    ASSERT_TRUE(other);
    EXPECT_NE(other->get(), first->get());
    EXPECT_EQ((*other)->pitch_seed, 2u);

    // The thread keeps its recent parses only: after 64 other texts the
    // first is parsed anew, to the same definition.
    for (std::uint32_t seed = 100; seed < 164; ++seed) {
        ASSERT_TRUE(parsed_track_definition(definition_text(seed)));
    }
    auto later = parsed_track_definition(text);
    ASSERT_TRUE(later);
    EXPECT_NE(later->get(), first->get());
    EXPECT_EQ(text_of(**later), text_of(**first));
}

TEST(ParsedDefinition, ATextThatDoesNotParseFailsAsTheReaderDoesEveryTime) {
    for (int round = 0; round < 2; ++round) {
        auto parsed = parsed_track_definition("(schema: 5");
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().text(), ps::read_track_definition("(schema: 5").error().text());
    }
}

} // namespace
} // namespace editor::project
