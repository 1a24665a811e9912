// The XML pull tokenizer and its writer: items kept apart as written, text
// expanded and trimmed, declarations skipped, and every malformed or hostile
// document refused at once with its position.

#include "editor/im_export/musicxml/xml_reader.h"
#include "editor/im_export/musicxml/xml_writer.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

namespace editor::im_export::xml {
namespace {

// Every item as one line: "<name a='v'>", "</name>", "<name/>", "text".
std::expected<std::vector<std::string>, std::string> items(std::string_view doc) {
    // Reads doc to its end and returns one line per event, in order. An error replaces the lines
    // gathered so far, so a caller sees either the full list or just the message.
    std::vector<std::string> out;
    XmlReader reader(doc);
    for (;;) {
        auto event = reader.next();
        if (!event) {
            return std::unexpected(event.error());
        }
        std::string line;
        switch (event->kind) {
        case XmlEventKind::EndOfInput:
            return out;
        case XmlEventKind::Start:
        case XmlEventKind::Empty:
            line = fmt::format("<{}", event->name);
            for (const XmlAttribute& a : event->attributes) {
                // The value goes out raw between the quote character the event recorded, so `1
                // &amp; 2` shows its unexpanded entity and a swapped quote style fails the
                // comparison.
                line += fmt::format(" {}={}{}{}", a.name, a.quote, a.value, a.quote);
            }
            line += event->kind == XmlEventKind::Empty ? "/>" : ">";
            break;
        case XmlEventKind::End:
            line = fmt::format("</{}>", event->name);
            break;
        case XmlEventKind::Text:
            // The prefix keeps character data from passing for a tag: CDATA holding `<b>` gives
            // `text:<b>`, not `<b>`.
            line = fmt::format("text:{}", event->text);
            break;
        }
        out.push_back(std::move(line));
    }
}

std::string rewritten(std::string_view doc) {
    std::string out;
    XmlReader reader(doc);
    for (;;) {
        auto event = reader.next();
        // EXPECT is needed because ASSERT returns without a value, which a function returning a
        // string cannot do. The streamed error() is evaluated only when the check fails, so it is
        // not called on a good event.
        EXPECT_TRUE(event.has_value()) << event.error();
        if (!event || event->kind == XmlEventKind::EndOfInput) {
            return out;
        }
        write_event(out, *event);
    }
}

using Items = std::vector<std::string>;

TEST(XmlReader, ItemsAsWritten) {
    struct Case {
        const char* name;
        const char* doc;
        Items items;
    };
    // In the DOCTYPE case the quoted `]>` and the `] >` inside a comment must not end the internal
    // subset; only the last `]>` does. `&amp;` is expanded in text but stays as it is inside
    // CDATA. `&#x1F600;` becomes the four UTF-8 bytes F0 9F 98 80, and a CR LF pair and a lone CR
    // each become one line feed.
    const Case cases[] = {
        {"empty element and start tag apart", "<a><b/><b></b></a>", {"<a>", "<b/>", "<b>", "</b>", "</a>"}},
        {"attributes raw in their quotes",
         "<a x=\"1 &amp; 2\" y='say \"hi\"' z = \"&#60;\"/>",
         {"<a x=\"1 &amp; 2\" y='say \"hi\"' z=\"&#60;\"/>"}},
        {"text trimmed, white space only dropped",
         "<a>\n  <b>  la la \n</b>\n\t </a>",
         {"<a>", "<b>", "text:la la", "</b>", "</a>"}},
        {"predefined entities and character references",
         "<t>&lt;&gt;&amp;&apos;&quot; &#65;&#x42;&#x1F600;</t>",
         {"<t>", "text:<>&'\" AB\xF0\x9F\x98\x80", "</t>"}},
        {"CDATA joins the text around it",
         "<t>a <![CDATA[<b>&amp;]]> c</t>",
         {"<t>", "text:a <b>&amp; c", "</t>"}},
        {"comments and processing instructions skipped",
         "<?xml version=\"1.0\"?><!-- one --><a><?pi x?>x<!-- two -->y</a><!-- end -->",
         {"<a>", "text:xy", "</a>"}},
        {"DOCTYPE with an internal subset skipped",
         "<!DOCTYPE a PUBLIC \"-//x//EN\" \"http://example.invalid/a.dtd\" [\n"
         "  <!ENTITY e \"]>\"> <!-- ] > --> <!ELEMENT a ANY>\n]>\n<a>ok</a>",
         {"<a>", "text:ok", "</a>"}},
        {"line ends read as line feeds", "<a>x\r\ny\rz</a>", {"<a>", "text:x\ny\nz", "</a>"}},
        {"names with colons, dots and dashes",
         "<m:a-b.c><x_1/></m:a-b.c>",
         {"<m:a-b.c>", "<x_1/>", "</m:a-b.c>"}},
        {"end tag with white space", "<a></a  >", {"<a>", "</a>"}},
    };
    for (const Case& c : cases) {
        auto got = items(c.doc);
        // Dereferencing got below needs a value, so a refused document stops the test here and
        // later cases do not run.
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
        EXPECT_EQ(*got, c.items) << c.name;
    }
}

TEST(XmlReader, MalformedDocumentsFailWithPosition) {
    struct Case {
        const char* name;
        std::string doc;
        const char* error;
    };
    // Positions are line:column, both counted from 1. In the first case two spaces and `<b>` fill
    // columns 1 to 5 of the second line, so `</c>` is at 2:6. Input that runs out inside an
    // element is reported one past its last character: ten characters give 1:11. In the case with
    // two accented letters `</b>` is at column 6, although it starts at the eighth byte.
    const Case cases[] = {
        {"mismatched end tag", "<a>\n  <b></c></a>", "end tag `c` does not match start tag `b` at 2:6"},
        {"unterminated element", "<a><b>text", "unexpected end of input inside `b` at 1:11"},
        {"unterminated start tag", "<a><b x=\"1\"", "unterminated start tag `b` at 1:4"},
        {"unterminated attribute value", "<a x=\"1/>", "unterminated value of attribute `x` at 1:6"},
        {"unquoted attribute", "<a x=1/>", "attribute `x` value is not quoted at 1:6"},
        {"repeated attribute", "<a x='1' x='2'/>", "attribute `x` repeated at 1:10"},
        {"attributes without space", "<a x='1'y='2'/>", "malformed start tag `a` at 1:9"},
        {"less-than in attribute", "<a x='<'/>", "`<` in an attribute value at 1:7"},
        {"undefined entity in text", "<a>&nbsp;</a>", "undefined entity `&nbsp;` at 1:4"},
        {"undefined entity in attribute", "<a x='&e;'/>", "undefined entity `&e;` at 1:7"},
        {"forbidden character reference", "<a>&#0;</a>",
         "character reference `&#0;` names a character XML forbids at 1:4"},
        {"bad character reference", "<a>&#xZ;</a>", "invalid character reference `&#xZ;` at 1:4"},
        {"bare ampersand", "<a>fish & chips</a>", "unterminated reference at 1:9"},
        {"control character", std::string("<a>x\x01</a>"), "invalid character in character data at 1:5"},
        {"unterminated comment", "<a><!-- x</a>", "unterminated comment at 1:4"},
        {"unterminated CDATA", "<a><![CDATA[x</a>", "unterminated CDATA section at 1:4"},
        {"end tag first", "</a>", "end tag `a` without a start tag at 1:1"},
        {"two roots", "<a/><b/>", "content after the root element at 1:5"},
        {"text outside the root", "<a/>tail", "character data outside the root element at 1:5"},
        {"no root", "<!-- only -->  ", "no root element at 1:16"},
        {"column counts characters", "<a>\xC3\xA9\xC3\xA9</b>",
         "end tag `b` does not match start tag `a` at 1:6"},
        {"markup declaration outside DOCTYPE", "<a><!ELEMENT a ANY></a>",
         "unexpected markup declaration at 1:4"},
    };
    for (const Case& c : cases) {
        auto got = items(c.doc);
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
    }
}

TEST(XmlReader, HostileDocumentsFailAtOnce) {
    // An entity expansion bomb: the declarations are skipped, the first use
    // is an undefined entity.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    // Declares lol1 to lol9, each as ten references to the one before; lol1 refers to plain lol,
    // whose number is empty. Expanding lol9 in full would yield 10^9 copies of `lol`, about 3 GB.
    for (int i = 1; i < 10; ++i) {
        bomb += fmt::format(" <!ENTITY lol{} \"{}\">\n", i, [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k) {
                ten += fmt::format("&lol{};", i == 1 ? std::string() : std::to_string(i - 1));
            }
            return ten;
        }());
    }
    bomb += "]>\n<lolz>&lol9;</lolz>";
    auto got = items(bomb);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "undefined entity `&lol9;` at 14:7");

    // An external entity naming a local file: never opened, refused at use.
    test_support::TempDir dir;
    // The file really exists, so the refusal cannot come from a failed open.
    test_support::write_file(dir / "secret.txt", "top secret");
    const std::string external = fmt::format("<!DOCTYPE a [<!ENTITY xxe SYSTEM \"file://{}\">]><a>&xxe;</a>",
                                             (dir / "secret.txt").string());
    got = items(external);
    ASSERT_FALSE(got.has_value());
    // Only the start is compared, because the column depends on the length of the temporary path.
    EXPECT_THAT(got.error(), ::testing::StartsWith("undefined entity `&xxe;`"));

    // Deep nesting stops at 1,024 open elements, 1,024 itself allowed.
    auto nested = [](std::size_t depth) {
        std::string doc;
        for (std::size_t i = 0; i < depth; ++i) {
            doc += "<n>";
        }
        for (std::size_t i = 0; i < depth; ++i) {
            doc += "</n>";
        }
        return doc;
    };
    EXPECT_TRUE(items(nested(1024)).has_value());
    got = items(nested(100'000));
    ASSERT_FALSE(got.has_value());
    // The 1,024 allowed tags of three characters fill columns 1 to 3072, so the tag that goes too
    // deep starts at 3073. Reading stopped there, not after all 100,000.
    EXPECT_EQ(got.error(), "XML nesting deeper than 1024 elements at 1:3073");
}

// The first call returns `<a>` and the second meets the undefined entity. The third must fail
// again rather than carry on at `</a>`, so a caller cannot read past an error.
TEST(XmlReader, FailureIsFinal) {
    XmlReader reader("<a>&bad;</a>");
    ASSERT_TRUE(reader.next().has_value());
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_FALSE(reader.next().has_value());
}

// Three names that differ only in case or prefix share one tag, so a loose comparison would return
// the wrong value. `typ` is a mere beginning of `type` and must give nullopt.
TEST(XmlReader, AttributeLookupIsExactAndFirst) {
    XmlReader reader("<a type='x' Type='y' t:type='z'/>");
    auto event = reader.next();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(attribute(*event, "type"), "x");
    EXPECT_EQ(attribute(*event, "Type"), "y");
    EXPECT_EQ(attribute(*event, "t:type"), "z");
    EXPECT_EQ(attribute(*event, "typ"), std::nullopt);
}

// A document exercising every kind of item, escapes in text and attributes.
const char* const kSample = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                            "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
                            "<score-partwise version=\"3.1\">\n"
                            "  <work><work-title>Tom &amp; Jerry &lt;3 &#x263A;</work-title></work>\n"
                            "  <part id='P&amp;1' note=\"it's\">\n"
                            "    <measure number=\"1\"><note><rest/><duration>4</duration></note>\n"
                            "    <note><lyric><text><![CDATA[a]]>&gt;b</text></lyric></note></measure>\n"
                            "  </part>\n"
                            "</score-partwise>\n";

TEST(XmlWriter, WriteThenReadIsTheIdentity) {
    const std::string once = rewritten(kSample);
    EXPECT_EQ(items(once), items(kSample));
    EXPECT_EQ(rewritten(once), once); // a fixed point after one pass
    // The exact text shows what a pass changes: the XML declaration, the DOCTYPE and the white
    // space between elements go, `&#x263A;` becomes its UTF-8 bytes E2 98 BA, and the CDATA `a`
    // merges with the text after it. Attribute values keep their escapes and their own quotes.
    EXPECT_EQ(once, "<score-partwise version=\"3.1\"><work><work-title>Tom &amp; Jerry &lt;3 \xE2\x98\xBA"
                    "</work-title></work><part id='P&amp;1' note=\"it's\"><measure number=\"1\"><note><rest/>"
                    "<duration>4</duration></note><note><lyric><text>a&gt;b</text></lyric></note></measure>"
                    "</part></score-partwise>");

    // xmllint, without the network, accepts what the writer wrote.
    ASSERT_TRUE(test_support::require_tool("xmllint"));
    test_support::TempDir dir;
    test_support::write_file(dir / "out.xml", once);
    const auto lint = test_support::run({"xmllint", "--noout", "--nonet", (dir / "out.xml").string()});
    EXPECT_EQ(lint.status, 0) << lint.err;
}

// Random damage to a valid document: our reader and xmllint agree on which
// mutants are well-formed, and every mutant we accept is written back into a
// document xmllint accepts with the same items.
TEST(XmlReader, SeededMutationsAgreeWithXmllint) {
    ASSERT_TRUE(test_support::require_tool("xmllint"));
    test_support::TempDir dir;
    // The fixed seed and the plain % below give the same mutants with any standard library: the
    // C++ standard lays down the mt19937 sequence, but not the results of its distribution
    // classes.
    std::mt19937 random(20261214);
    // The document without its DOCTYPE: with an external DTD that is not
    // read, xmllint lets undefined entities pass, which we always refuse.
    // The damage lands after the XML declaration, whose grammar the reader
    // does not check.
    std::string base = kSample;
    const std::size_t doctype = base.find("<!DOCTYPE");
    // Removes exactly one line, from `<!DOCTYPE` through its line feed, since the declaration
    // stands on a single line in kSample.
    base.erase(doctype, base.find('\n', doctype) + 1 - doctype);
    const std::size_t body = base.find("<score-partwise");
    // Mostly harmless characters, so that many mutants stay well-formed.
    const char alphabet[] = "<>&;/='\"!?[]-#xxxxxxxxxx          ";
    int accepted = 0;
    for (int round = 0; round < 150; ++round) {
        std::string doc = base;
        // Picks an offset between the root's start tag and the last byte, so it is a valid index
        // for the three kinds of damage. The text is plain ASCII, so no cut can split a multi-byte
        // character.
        const std::size_t at = body + random() % (doc.size() - body);
        switch (random() % 3) {
        case 0:
            // Removes one to four bytes; near the end, erase stops at the end of the string.
            doc.erase(at, 1 + random() % 4);
            break;
        case 1:
            // sizeof counts the terminating zero of the literal; the - 1 keeps it out of the draw.
            doc.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
            break;
        default:
            doc[at] = alphabet[random() % (sizeof alphabet - 1)];
        }
        const auto ours = items(doc);
        test_support::write_file(dir / "m.xml", doc);
        const auto lint = test_support::run({"xmllint", "--noout", "--nonet", (dir / "m.xml").string()});
        EXPECT_EQ(ours.has_value(), lint.status == 0)
            << doc << "\nours: " << (ours ? "accepted" : ours.error()) << "\nxmllint: " << lint.err;
        // A refused mutant has no complete list of items to write back, and rewritten would record
        // a failure for it.
        if (!ours) {
            continue;
        }
        ++accepted;
        const std::string back = rewritten(doc);
        EXPECT_EQ(items(back), ours) << doc;
        test_support::write_file(dir / "back.xml", back);
        const auto lint_back =
            test_support::run({"xmllint", "--noout", "--nonet", (dir / "back.xml").string()});
        EXPECT_EQ(lint_back.status, 0) << back << "\n" << lint_back.err;
    }
    // Keeps the test from passing emptily: if nearly all mutants were refused, the write-back
    // checks above would hardly run.
    EXPECT_GT(accepted, 30);
}

} // namespace
} // namespace editor::im_export::xml
