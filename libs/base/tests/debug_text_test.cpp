#include "base/debug_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(QuoteDebug, UnicodeAndByteForms) {
    struct Case {
        std::string text;
        std::string unicode;
        std::string bytes;
    };
    const Case cases[] = {
        {"plain", "\"plain\"", "\"plain\""},
        {"q\"b\\c\n\r\t", "\"q\\\"b\\\\c\\n\\r\\t\"", "\"q\\\"b\\\\c\\n\\r\\t\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\0\\u{1}\\u{1f}\\u{7f}\"", "\"\\u{0}\\u{1}\\u{1f}\\u{7f}\""},
        {"\xc2\x85 \xc3\xa9", "\"\\u{85} \xc3\xa9\"", "\"\xc2\x85 \xc3\xa9\""},
        {"a\xff", "\"a\xef\xbf\xbd\"", "\"a\xff\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::quote_debug(c.text), c.unicode) << c.text;
        EXPECT_EQ(base::quote_debug(c.text, base::DebugQuoting::Bytes), c.bytes) << c.text;
    }
}

TEST(DebugRecord, PlainAndAlternateForms) {
    EXPECT_EQ(base::DebugRecord("Shutdown").finish(), "Shutdown");
    EXPECT_EQ(base::DebugRecord("Shutdown", true).finish(), "Shutdown");
    EXPECT_EQ(base::DebugRecord("Cache").field("hit", "true").field("key", "\"k\"").finish(),
              "Cache { hit: true, key: \"k\" }");
    // The inner record is finished first and passed on as text, so the outer one must indent its
    // later lines again: `a: 1,` moves from 4 spaces to 8.
    const std::string nested = base::DebugRecord("Inner", true).field("a", "1").finish();
    EXPECT_EQ(base::DebugRecord("Outer", true).field("inner", nested).field("b", "2").finish(),
              "Outer {\n    inner: Inner {\n        a: 1,\n    },\n    b: 2,\n}");
}
