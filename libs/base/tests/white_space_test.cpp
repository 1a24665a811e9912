#include "base/white_space.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

TEST(WhiteSpace, SplitsAndTrimsOnUnicodeWhiteSpaceOnly) {
    // U+3000 and U+00A0 split; a hyphen, an apostrophe and U+200B (not
    // White_Space) do not.
    EXPECT_EQ(base::split_words("  la\u3000li-lo\u00a0o'k\tx\u200by \n"),
              (std::vector<std::string_view>{"la", "li-lo", "o'k", "x\u200by"}));
    EXPECT_TRUE(base::split_words(" \u2028\u0085 ").empty());
    EXPECT_EQ(base::trim_white_space("\u2003 la li \u205f"), "la li");
    EXPECT_EQ(base::trim_white_space(" \t "), "");
    EXPECT_TRUE(base::is_blank(""));
    EXPECT_TRUE(base::is_blank(" \u3000\n"));
    EXPECT_FALSE(base::is_blank(" \u200b "));
    // Invalid bytes are ordinary characters and survive unchanged.
    EXPECT_EQ(base::split_words(" a\xff b"), (std::vector<std::string_view>{"a\xff", "b"}));
}

TEST(WhiteSpace, WordsComeOneAtATimeFromWhereTheLastEnded) {
    const std::string_view text = " la\u3000li-lo \n";
    const std::optional<std::string_view> first = base::next_word(text, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "la");
    EXPECT_EQ(first->data(), text.data() + 1) << "a view into the text";
    const std::optional<std::string_view> second = base::next_word(text, 3);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "li-lo");
    EXPECT_FALSE(base::next_word(text, 11));
    EXPECT_FALSE(base::next_word(text, text.size()));
    EXPECT_FALSE(base::next_word("", 0));
    // From inside a word: the rest of it.
    EXPECT_EQ(base::next_word(text, 2), "a");
}
