/*
 * Pins down how a message stores its arguments: as text, sorted by name, with one value per name.
 * Most cases chain `with` calls on a temporary and compare the whole argument list, so order and
 * number of entries are checked along with the values.
 */
#include "editor/i18n/ui_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace editor::i18n {
namespace {

using Args = std::vector<std::pair<std::string_view, std::string>>;

TEST(UiMessage, AMessageHasItsIdAndNoArguments) {
    const UiMessage message("task-bake-stems");
    EXPECT_EQ(message.id, "task-bake-stems");
    EXPECT_TRUE(message.args.empty());
}

TEST(UiMessage, ArgumentsAreKeptSortedByNameAndALaterValueReplacesTheEarlier) {
    // The largest 64-bit value, 20 digits long, which is the longest text an unsigned argument can
    // need.
    const std::uint64_t frames = 18446744073709551615u;
    // Names are added out of order, and "count" is set twice through different integer types. Only
    // 12 may remain.
    const UiMessage message = UiMessage("bake-full-track-pass")
                                  .with("track", std::string("voice-2"))
                                  .with("stage", "mel")
                                  .with("count", 3u)
                                  .with("count", std::size_t{12})
                                  .with("frames", frames);
    EXPECT_EQ(
        message.args,
        (Args{{"count", "12"}, {"frames", "18446744073709551615"}, {"stage", "mel"}, {"track", "voice-2"}}));
    ASSERT_NE(message.arg("stage"), nullptr);
    EXPECT_EQ(*message.arg("stage"), "mel");
    EXPECT_EQ(message.arg("missing"), nullptr);
}

TEST(UiMessage, UnsignedValuesOfEveryWidthAreDecimalDigits) {
    // std::uint8_t is usually a character type, so 7 must come out as the digit "7" and not as a
    // control character.
    const UiMessage message = UiMessage("m")
                                  .with("a", std::uint8_t{7})
                                  .with("b", std::uint8_t{0})
                                  .with("c", std::uint32_t{4000000000u})
                                  .with("d", std::uint16_t{65535});
    EXPECT_EQ(message.args, (Args{{"a", "7"}, {"b", "0"}, {"c", "4000000000"}, {"d", "65535"}}));
}

TEST(UiMessage, MessagesCompareByIdAndArguments) {
    // Only the text is stored, so the number 1 and the string "1" give equal messages.
    EXPECT_EQ(UiMessage("x").with("n", 1u), UiMessage("x").with("n", std::string("1")));
    EXPECT_NE(UiMessage("x").with("n", 1u), UiMessage("x").with("n", 2u));
    EXPECT_NE(UiMessage("x"), UiMessage("y"));
}

} // namespace
} // namespace editor::i18n
