// TOML strings and keys: the exact text written, and every form read back by
// Python's tomllib as the text it was made from.
#include "base/toml_text.h"

#include "base/json_reader.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TomlText, BasicStringsAndKeys) {
    const struct {
        std::string text;
        const char* basic;
        const char* key;
    } cases[] = {
        {"", "\"\"", "\"\""},
        {"plain-Key_9", "\"plain-Key_9\"", "plain-Key_9"},
        {"a.pkg", "\"a.pkg\"", "\"a.pkg\""},
        {"back\\slash", "\"back\\\\slash\"", "'back\\slash'"},
        {"it's\\x", "\"it's\\\\x\"", "\"it's\\\\x\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\"", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001F\\u007F\"",
         "\"\\u0000\\u0001\\u001F\\u007F\""},
        {"tab\t\\", "\"tab\\t\\\\\"", "\"tab\\t\\\\\""},
        {"ti\u1EBFng", "\"ti\u1EBFng\"", "\"ti\u1EBFng\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::toml_basic_string(c.text), c.basic) << c.text;
        EXPECT_EQ(base::toml_key(c.text), c.key) << c.text;
    }
}

TEST(TomlText, EveryAsciiCharacterReadsBackInTomllib) {
    // One document: the key and the value of line i both hold character i
    // between two letters; tomllib gives back each pair as written.
    std::vector<std::string> texts;
    std::string document;
    for (int c = 0; c < 0x80; ++c) {
        texts.push_back(std::string("a") + static_cast<char>(c) + "z");
    }
    texts.push_back("\\");
    texts.push_back("'");
    texts.push_back("\u65E5\u672C\\");
    for (const std::string& text : texts) {
        document += base::toml_key(text) + " = " + base::toml_basic_string(text) + "\n";
    }
    const char* script = "import json, sys, tomllib\n"
                         "table = tomllib.loads(sys.stdin.read())\n"
                         "print(json.dumps([[k, v] for k, v in table.items()]))\n";
    const auto read = test_support::run_python(script, {}, {.input = document});
    ASSERT_EQ(read.status, 0) << read.err << document;
    auto json = base::parse_json_text(read.out);
    ASSERT_TRUE(json);
    ASSERT_EQ(json->value.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(json->value[i][0].get<std::string>(), texts[i]) << i;
        EXPECT_EQ(json->value[i][1].get<std::string>(), texts[i]) << i;
    }
}

} // namespace
