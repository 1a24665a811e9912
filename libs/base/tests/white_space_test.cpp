#include "base/white_space.h"

#include <gtest/gtest.h>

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
