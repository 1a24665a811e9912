// MusicXML escaping: the rules' cases, and random Unicode text against
// Python's xml.sax.saxutils.escape with the two quotation entities.
#include "editor/surface/musicxml/xml_escape.h"

#include "base/unicode.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

namespace editor::surface::musicxml {
namespace {

TEST(XmlEscape, Cases) {
    struct Case {
        std::string in;
        std::string out;
    };
    // "&amp;" becomes "&amp;amp;" because the input isn't searched for existing entities. The last
    // case gives its lengths explicitly, since a plain literal would end at the NUL: 4 bytes go
    // in, and 7 come out once "<" has grown to "&lt;".
    const Case cases[] = {
        {"", ""},
        {"la la", "la la"},
        {"&<\">'", "&amp;&lt;&quot;&gt;&apos;"},
        {"&amp;", "&amp;amp;"},
        {"Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t \xe6\xad\x8c", "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t \xe6\xad\x8c"},
        {"a\tb\nc\r\x01", "a\tb\nc\r\x01"},
        {std::string("x\0y<", 4), std::string("x\0y&lt;", 7)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
    }
}

TEST(XmlEscape, RandomTextAgreesWithPython) {
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(1214);
    const char32_t pool[] = {U'&',      U'<',          U'>',      U'"',    U'\'',     U';',
                             U'a',      U' ',          U'\n',     U'\t',   U'\u00e9', U'\u1ec7',
                             U'\u6b4c', U'\U0001F3B5', U'\u200d', U'\x7f', U'#',      U'x'};
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        // Lengths run from 0 to 23 characters, so empty texts occur too.
        for (int n = static_cast<int>(rng() % 24); n > 0; --n) {
            // A quarter of the draws come from U+0020 to U+2F1F, the rest from the pool. Neither
            // source holds a surrogate, which UTF-8 can't encode, or NUL, which separates the
            // texts.
            const char32_t c =
                rng() % 4 == 0 ? static_cast<char32_t>(0x20 + rng() % 0x2f00) : pool[rng() % std::size(pool)];
            base::append_utf8(text, c);
        }
        texts.push_back(text);
    }
    test_support::TempDir temp("xml-escape");
    std::string lines;
    for (const auto& text : texts) {
        lines += text;
        // NUL ends each text, the last included, so splitting leaves one empty piece at the end;
        // the script drops it with [:-1].
        lines.push_back('\0');
    }
    test_support::write_file(temp / "texts", lines);
    const auto result = test_support::run_python("import sys\n"
                                                 "from xml.sax.saxutils import escape\n"
                                                 "texts = open(sys.argv[1], 'rb').read().split(b'\\0')[:-1]\n"
                                                 "out = [escape(t.decode('utf-8'), {'\"': '&quot;', \"'\": "
                                                 "'&apos;'}).encode('utf-8') for t in texts]\n"
                                                 "sys.stdout.buffer.write(b'\\0'.join(out) + b'\\0')\n",
                                                 {(temp / "texts").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Despite its name this holds xml_escape's results, framed like the script's output;
    // result.out is Python's side.
    std::string expected;
    for (const auto& text : texts) {
        expected += xml_escape(text);
        expected.push_back('\0');
    }
    EXPECT_EQ(result.out, expected);
}

} // namespace
} // namespace editor::surface::musicxml
