// TOML strings and keys: the exact text written, and every form read back by
// Python's tomllib as the text it was made from. Reading: nesting past the
// bound is refused, however it is built and whatever the strings and
// comments around it hold.
#include "base/toml_text.h"

#include "base/json_reader.h"
#include "test_support/oracles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// The basic form is always double-quoted. A key stays bare when it has only ASCII letters, digits,
// "_" and "-". One with a backslash goes in single quotes, where nothing needs escaping, unless it
// also holds an apostrophe or a control character, which that form cannot carry here; then it
// falls back to the basic form.
TEST(TomlText, BasicStringsAndKeys) {
    const struct {
        // A std::string with an explicit length, so that the case starting with a nul keeps all
        // four of its bytes.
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
    // All 131 pairs go into one document so that Python is started once. The texts are all
    // different, as TOML refuses a repeated key.
    std::string document;
    for (int c = 0; c < 0x80; ++c) {
        texts.push_back(std::string("a") + static_cast<char>(c) + "z");
    }
    // With no letter after it, the backslash stands right before the closing quote, where a wrong
    // escape would swallow that quote.
    texts.push_back("\\");
    texts.push_back("'");
    texts.push_back("\u65E5\u672C\\");
    for (const std::string& text : texts) {
        document += base::toml_key(text) + " = " + base::toml_basic_string(text) + "\n";
    }
    // The pairs are printed as a list, in the order Python's dictionary keeps, which is the order
    // of the document. That is what lets entry i be compared with text i.
    const char* script = "import json, sys, tomllib\n"
                         "table = tomllib.loads(sys.stdin.read())\n"
                         "print(json.dumps([[k, v] for k, v in table.items()]))\n";
    const auto read = test_support::run_python(script, {}, {.input = document});
    ASSERT_EQ(read.status, 0) << read.err << document;
    auto json = base::parse_json_text(read.out);
    ASSERT_TRUE(json);
    // The count is checked before the loop, which indexes the result by the positions in texts.
    ASSERT_EQ(json->value.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(json->value[i][0].get<std::string>(), texts[i]) << i;
        EXPECT_EQ(json->value[i][1].get<std::string>(), texts[i]) << i;
    }
}

// Joins copies with the separator only between them: repeat("t", 3, ".") is "t.t.t". With
// one-character parts and separators, copy n starts 2(n - 1) characters in, which the expected
// columns below rely on.
std::string repeat(std::string_view part, int times, std::string_view separator = "") {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += i > 0 ? separator : "";
        out += part;
    }
    return out;
}

// "ok", or the error as "line:column: description".
std::string parsed(std::string_view text) {
    const auto document = base::parse_toml(text);
    if (document) {
        return "ok";
    }
    const base::TomlParseError& error = document.error();
    return fmt::format("{}:{}: {}", error.source.begin.line, error.source.begin.column, error.description);
}

const std::string kTooDeep = ": exceeded maximum nesting depth of 128";

// A header of 128 tables fits, but a key under it is level 129. The key x counts as one level, so
// 127 arrays fit after it and the 128th does not. An inline table costs two levels, one for the
// brace and one for its key: 63 of them make 1 + 2 * 63 = 127, and 64 make 129.
TEST(TomlRead, NestingUpToTheBoundReadsAndOnePastIsRefused) {
    // The depth counts table names, key parts, arrays and inline tables.
    const std::string chain = repeat("a", 119, ".");
    // Expected columns point at what passes the bound. In "[t.t...", part n is at column 2n, so
    // the 129th is at 258; without the bracket it is at 257. After "x = ", bracket n is at column
    // 4 + n, so the 128th is at 132. In an array of 128 tables the names fit and the array itself
    // is the level too many, reported just after the last name.
    const struct {
        const char* name;
        // The side-by-side cases show that levels are given back when a value closes: each inline
        // table in the array reaches 1 + 1 + 1 + 120 = 123 levels, however many follow one
        // another.
        std::string text;
        // Cases with 100,000 levels expect the same column as those just past the bound, since
        // reading stops at the first level too many.
        std::string expected;
    } cases[] = {
        {"header of 128 tables", "[" + repeat("t", 128, ".") + "]\n", "ok"},
        {"key under a header of 127 tables", "[" + repeat("t", 127, ".") + "]\nx = 1\n", "ok"},
        {"key under a header of 128 tables", "[" + repeat("t", 128, ".") + "]\nx = 1\n", "2:1" + kTooDeep},
        {"header of 129 tables", "[" + repeat("t", 129, ".") + "]\nx = 1\n", "1:258" + kTooDeep},
        {"header of 100,000 tables", "a = 1\n[" + repeat("t", 100000, ".") + "]\nx = 1\n",
         "2:258" + kTooDeep},
        {"header of quoted parts and blanks", "[" + repeat(R"("t" . 't')", 65, " . ") + "]\n",
         "1:770" + kTooDeep},
        {"array of tables under 127 tables", "[[" + repeat("t", 127, ".") + "]]\n", "ok"},
        {"array of tables under 128 tables", "[[" + repeat("t", 128, ".") + "]]\n", "1:258" + kTooDeep},
        {"dotted key of 128 parts", repeat("t", 128, ".") + " = 1\n", "ok"},
        {"dotted key of 100,000 parts", repeat("t", 100000, ".") + " = 1\n", "1:257" + kTooDeep},
        {"key under a header, 128 in all",
         "[" + repeat("t", 64, ".") + "]\n" + repeat("k", 64, ".") + " = 1\n", "ok"},
        {"key under a header, 129 in all",
         "[" + repeat("t", 64, ".") + "]\n" + repeat("k", 65, ".") + " = 1\n", "2:129" + kTooDeep},
        {"127 arrays", "x = " + repeat("[", 127) + repeat("]", 127) + "\n", "ok"},
        {"128 arrays", "x = " + repeat("[", 128) + repeat("]", 128) + "\n", "1:132" + kTooDeep},
        {"100,000 arrays", "x = " + repeat("[", 100000) + "\n", "1:132" + kTooDeep},
        {"arrays over lines", "x = [\n" + repeat("[\n", 128), "128:1" + kTooDeep},
        {"63 inline tables", "x = " + repeat("{a = ", 63) + "1" + repeat("}", 63) + "\n", "ok"},
        {"64 inline tables", "x = " + repeat("{a = ", 64) + "1" + repeat("}", 64) + "\n", "1:321" + kTooDeep},
        {"inline tables with dotted keys", "x = " + repeat("{a.b = ", 43) + "1" + repeat("}", 43) + "\n",
         "1:300" + kTooDeep},
        {"inline tables side by side", "x = [" + repeat("{a." + chain + " = 1}", 1000, ", ") + "]\n", "ok"},
        {"each key of a table counts from it",
         "x = {a." + chain + " = 1, b." + chain + " = 1, c." + chain + " = 1}\n", "ok"},
        {"arrays side by side", "x = [" + repeat(repeat("[", 120) + repeat("]", 120), 2, ", ") + "]\n", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.text), c.expected) << c.name;
    }
}

TEST(TomlRead, StringsAndCommentsNeitherHideNorMakeNesting) {
    // Each of these holds brackets, dots, quotes or escapes that a scan
    // reading them wrong would take for structure, or for the start or end
    // of a string. Alone, each reads; before a header 129 deep, each lets the
    // header be refused.
    const char* statements[] = {
        R"(s = 'a\')",
        R"(s = '''a\''')",
        R"(s = '''a'''')",
        R"(s = "a\"b")",
        R"(s = "a\\")",
        R"(s = "")",
        R"(s = """a\"""b""")",
        R"(s = """a""""")",
        "s = \"\"\"\na\\\n  b\\\\\"\"\"",
        "s = '''\n' \" [ ] { ''\n'''",
        R"(# it's "quoted" and [[bracketed)",
        R"("a.b[c" = 1)",
        R"('a.b]c'."x{y" = { "k]" = '[', 'l}' = "{" })",
        "x = [1.5, 2.5e3, 1979-05-27T07:32:00.999Z, 07:32:00.5] # a.b.c",
        R"("a.b.c.d" = "e.f")",
    };
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        const std::string alone = std::string(statement) + "\n";
        EXPECT_EQ(parsed(alone), "ok");
        const auto header_line = 1 + std::count(alone.begin(), alone.end(), '\n');
        EXPECT_EQ(parsed(alone + "[" + repeat("t", 129, ".") + "]\n"),
                  std::to_string(header_line) + ":258" + kTooDeep);
    }
    // Text that only looks deep: inside strings and comments, or numbers.
    const std::string deep_text = repeat("t", 200, ".") + repeat("[", 200) + repeat("{", 200);
    // Each text holds far more than 128 dots or brackets, so one taken for structure would be
    // refused. The quoted key with 199 dots is a single part.
    const std::string shallow[] = {
        "s = \"" + deep_text + "\"\n",
        "s = '" + deep_text + "'\n",
        "s = \"\"\"\n[" + deep_text + "]\n\"\"\"\n",
        "s = '''\n[" + deep_text + "]\n'''\n",
        "# [" + deep_text + "]\n",
        "\"" + repeat("t", 200, ".") + "\" = 1\n",
        "x = [" + repeat("1.5", 300, ", ") + "]\n",
    };
    for (const std::string& text : shallow) {
        // Only the first 40 characters are printed on failure, as the texts run to hundreds.
        EXPECT_EQ(parsed(text), "ok") << text.substr(0, 40);
    }
    // A byte order mark and CRLF line ends change nothing.
    EXPECT_EQ(parsed("\xEF\xBB\xBF[" + repeat("t", 129, ".") + "]\r\nx = 1\r\n"), "1:258" + kTooDeep);
    EXPECT_EQ(parsed("a = 1\r\n[" + repeat("t", 127, ".") + "]\r\nx = 1\r\n"), "ok");
}

// Errors other than depth keep the parser's own wording and position. In the third check, the key
// and " = " take 7 columns, so the 128th bracket is at 7 + 128 = 135; counted in bytes it would be
// 137, as each accented letter has two.
TEST(TomlRead, OtherFaultsAreReportedAsTheParserFindsThem) {
    EXPECT_EQ(parsed("a = 1\nb = \n"), "2:5: Error while parsing key-value pair: expected value, saw '\\n'");
    EXPECT_EQ(parsed("a = 1\na = 2\n"),
              "2:5: Error while parsing key-value pair: cannot redefine existing integer 'a'");
    // Columns count code points.
    EXPECT_EQ(parsed("\"\u00E9\u00E9\" = " + repeat("[", 128) + "\n"), "1:135" + kTooDeep);
    const auto document = base::parse_toml("[a]\nb = \"c\"\n");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->at_path("a.b").value_or(std::string()), "c");
}

} // namespace
