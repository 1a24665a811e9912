// Hostile and damaged MusicXML files: every one fails fast with a message
// (or imports), within bounded memory, never a crash.

#include "editor/im_export/io_registry.h"
#include "editor/im_export/musicxml/musicxml_adapter.h"
#include "editor/im_export/tests/musicxml_test_support.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

namespace editor::im_export {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Feeds damaged and oversized MusicXML to import_musicxml and pins what comes back. Each import in
// the table test is reduced to one string, the error message or `imported`, so an unexpected
// success shows up as a mismatch with the expected text. The second test damages valid documents
// at random instead, and compares the direct import with the one that goes through the registry.
std::string hostile_error(const std::vector<std::uint8_t>& bytes) {
    auto result = import_musicxml(bytes);
    return result ? "imported" : result.error().message;
}

// The root is a level of its own, so depth 2 nests three elements. Every element is closed, so a
// deep document is refused for its depth and not for broken XML.
std::string nested_document(std::size_t depth) {
    std::string doc = "<score-partwise>";
    for (std::size_t i = 0; i < depth; ++i) {
        doc += "<x>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        doc += "</x>";
    }
    return doc + "</score-partwise>";
}

TEST(MusicXmlHostile, FailFastWithAMessage) {
    const std::string valid = testing::partwise({testing::measure(1, testing::pitched('C', 4, 480))});
    // Entity a is ten letters and each of b to k refers ten times to the one before it. Expanded,
    // b would be 100 letters and k 10 to the power of 11, from a document of less than a kilobyte.
    std::string bomb = "<!DOCTYPE score-partwise [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        bomb += fmt::format("<!ENTITY {} \"{}\">", c, [c] {
            std::string ten;
            for (int i = 0; i < 10; ++i) {
                // c - 1 is an int, which fmt would print as a number; the cast back to char gives
                // `&a;` for b instead of `&97;`.
                ten += fmt::format("&{};", static_cast<char>(c - 1));
            }
            return ten;
        }());
    }
    bomb += "]><score-partwise><work><work-title>&k;</work-title></work></score-partwise>";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Byte 16 in the UTF-8 case is the one right after the 16 characters of the root tag. The
    // surrogate case has a high surrogate followed by a slash instead of a low one. 99999 passes
    // stay below the limit of 100000 measures, so the large measure has to be stopped by size: 64
    // copies of its 4 MiB text already fill 268435456 bytes.
    const Case cases[] = {
        {"nested entity bomb", testing::utf8(bomb), "undefined entity `&k;` at 1:"},
        {"external entity",
         testing::utf8("<!DOCTYPE score-partwise [<!ENTITY x SYSTEM \"/etc/passwd\">]>"
                       "<score-partwise>&x;</score-partwise>"),
         "undefined entity `&x;` at 1:"},
        {"100,000-deep nesting", testing::utf8(nested_document(100'000)),
         "XML nesting deeper than 1024 elements at 1:"},
        {"truncated document", testing::utf8(valid.substr(0, valid.size() / 2)),
         "unexpected end of input inside"},
        {"invalid UTF-8", testing::utf8("<score-partwise>\xFF</score-partwise>"),
         "MusicXML is not valid UTF-8 or UTF-16 (invalid UTF-8 sequence at byte 16)"},
        {"unpaired surrogate",
         {0xFF, 0xFE, '<', 0, 'a', 0, 0x00, 0xD8, '/', 0, '>', 0},
         "MusicXML is not valid UTF-8 or UTF-16"},
        {"repeat expansion bomb",
         testing::utf8(testing::partwise({testing::measure(
             1, "<barline><repeat direction=\"backward\" times=\"4294967295\"/></barline>")})),
         "MusicXML navigation expansion exceeded 100000 measures"},
        {"a large measure repeated",
         testing::utf8(testing::partwise({testing::measure(
             1, "<words>" + std::string(4u << 20, 'w') +
                    "</words><barline><repeat direction=\"backward\" times=\"99999\"/></barline>")})),
         "MusicXML navigation expansion exceeded 268435456 bytes"},
        {"empty input", {}, "empty MusicXML payload"},
    };
    for (const Case& c : cases) {
        // Only the start of the message is compared, so a case can leave out details that follow,
        // such as the column after `1:`.
        EXPECT_THAT(hostile_error(c.bytes), StartsWith(c.error)) << c.name;
    }
}

// Random damage to real documents: each mutant imports or fails with a
// message, and one that fails through the registry fails the same way.
TEST(MusicXmlHostile, SeededMutationLoop) {
    using testing::measure;
    using testing::pitched;
    const std::string lyric = "<lyric><syllabic>begin</syllabic><text>la&amp;</text></lyric>";
    // The first document has two parts and combines a repeat, an ending, segno and coda jumps, a
    // chord, a backup and a grace note, so that an edit can break their pairing. The second covers
    // the timewise layout with an XML declaration and a DOCTYPE.
    const std::vector<std::string> fixtures = {
        testing::partwise(
            {measure(
                 1,
                 "<attributes><divisions>2</divisions><time><beats>3</beats><beat-type>4</beat-type></time>"
                 "</attributes><direction><sound tempo=\"96\" segno=\"s\"/></direction>" +
                     pitched('C', 4, 2, lyric) + pitched('E', 4, 2, "<chord/>")) +
                 measure(2, "<barline><repeat direction=\"forward\"/></barline>" +
                                pitched('D', 5, 4, "<voice>2</voice>") +
                                "<backup><duration>4</duration></backup>" + pitched('G', 3, 4)) +
                 measure(
                     3, "<barline><ending number=\"1\" "
                        "type=\"start\"/></barline><note><rest/><duration>4</duration>"
                        "</note><barline><ending number=\"1\" type=\"stop\"/><repeat direction=\"backward\"/>"
                        "</barline>") +
                 measure(
                     4,
                     "<sound dalsegno=\"s\" tocoda=\"c\"/><note><grace/><pitch><step>F</step><alter>1</alter>"
                     "<octave>4</octave></pitch></note>") +
                 measure(5, "<sound coda=\"c\"/>" + pitched('A', 4, 2)),
             measure(1, pitched('B', 2, 6)) + measure(2, "") + measure(3, "") + measure(4, "") +
                 measure(5, "")}),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE score-timewise [ <!ENTITY e \"x\"> ]>\n<score-timewise><measure "
        "number=\"1\">"
        "<part id=\"P1\">" +
            pitched('C', 4, 1, "<tie type=\"start\"/>") + "</part></measure></score-timewise>",
    };
    // The fixed seed repeats the same mutants on each run. Raw engine output with % is used
    // because the standard fixes the numbers of mt19937, but not those of its distributions.
    std::mt19937 random(54);
    const IoRegistry registry = IoRegistry::with_builtins();
    const char alphabet[] = "<>/&;\"'=#x0 \n";
    int imported = 0;
    int failed = 0;
    for (int round = 0; round < 400; ++round) {
        std::string doc = fixtures[random() % fixtures.size()];
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            // Four edits erase at most 32 characters, far fewer than either fixture has, so
            // doc.size() cannot reach zero here.
            const std::size_t at = random() % doc.size();
            switch (random() % 4) {
            case 0:
                doc.erase(at, 1 + random() % 8);
                break;
            case 1:
                // sizeof counts the terminating NUL of the literal; the - 1 keeps it out of the
                // draw.
                doc.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
                break;
            case 2:
                doc[at] = static_cast<char>(random() % 256);
                break;
            default: { // duplicate a slice: repeats marks and measures
                // The slice is cut to what is left after `at`. substr copies it before the insert,
                // so the target position may lie inside the slice itself.
                const std::size_t length = std::min<std::size_t>(1 + random() % 120, doc.size() - at);
                doc.insert(random() % doc.size(), doc.substr(at, length));
            }
            }
        }
        const std::vector<std::uint8_t> bytes = testing::utf8(doc);
        auto direct = import_musicxml(bytes);
        ImportOptions options;
        options.hint = FormatHint::music_xml();
        auto through = registry.import_score(bytes, options);
        // This has to be an ASSERT: the branches below read error() of both results, which is only
        // valid once both are known to have failed.
        ASSERT_EQ(direct.has_value(), through.has_value()) << doc;
        if (direct) {
            ++imported;
        } else {
            ++failed;
            EXPECT_FALSE(direct.error().message.empty());
            EXPECT_EQ(direct.error(), through.error());
            EXPECT_EQ(direct.error().kind, IoError::Kind::Failed);
        }
    }
    // These floors keep the loop meaningful: if nearly all 400 mutants ended the same way, one of
    // the two branches would hardly be tested.
    EXPECT_GT(imported, 10);
    EXPECT_GT(failed, 20);
}

} // namespace
} // namespace editor::im_export
