/*
 * Runs one table of strings through append_json_string twice, once in its default mode, which
 * keeps invalid UTF-8 bytes, and once with each bad sequence replaced by U+FFFD.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <string>

TEST(AppendJsonString, EscapesAndInvalidUtf8KeptOrReplaced) {
    struct Case {
        std::string text;
        std::string kept;     // InvalidUtf8::Keep
        std::string replaced; // InvalidUtf8::Replace
    };
    // Strings with an explicit length count their bytes by hand; for the embedded nul that is 3 +
    // 1 + 3 = 7, as a plain literal would stop at it.
    const Case cases[] = {
        {"plain", "\"plain\"", "\"plain\""},
        {std::string("q\"b\\c\x01\n\t\b\f\r\x1f\x7f", 13), "\"q\\\"b\\\\c\\u0001\\n\\t\\b\\f\\r\\u001f\x7f\"",
         "\"q\\\"b\\\\c\\u0001\\n\\t\\b\\f\\r\\u001f\x7f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\"", "\"nul\\u0000end\""},
        {"\xc3\xa9 \xf0\x9f\x8e\xb5", "\"\xc3\xa9 \xf0\x9f\x8e\xb5\"", "\"\xc3\xa9 \xf0\x9f\x8e\xb5\""},
        {"a\xff"
         "b",
         "\"a\xff"
         "b\"",
         "\"a\xef\xbf\xbd"
         "b\""},
        // A truncated sequence before an escape, and one at the very end.
        {"\xe2\x82\n\xc3", "\"\xe2\x82\\n\xc3\"", "\"\xef\xbf\xbd\\n\xef\xbf\xbd\""},
        // An encoded surrogate is not UTF-8.
        {"x\xed\xa0\x80y", "\"x\xed\xa0\x80y\"", "\"x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy\""},
    };
    for (const Case& c : cases) {
        // The leading "<" shows that the function appends and leaves earlier contents alone.
        std::string kept = "<";
        base::append_json_string(kept, c.text);
        EXPECT_EQ(kept, "<" + c.kept) << c.text;
        std::string replaced;
        base::append_json_string(replaced, c.text, base::InvalidUtf8::Replace);
        EXPECT_EQ(replaced, c.replaced) << c.text;
    }
}
