// Unrolling repeats, endings and jumps into playback order, and rewriting
// every part in that order.

#include "editor/im_export/musicxml/playback_order.h"
#include "editor/im_export/tests/long_scores.h"
#include "editor/im_export/tests/musicxml_test_support.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <regex>

namespace editor::im_export {
namespace {

using testing::measure;
using testing::partwise;

// "1 2 3 | 1 1 1": measure numbers (from 1) and passes of a plan.
std::string plan_text(const PlaybackPlan& plan) {
    std::string measures;
    std::string passes;
    for (const PlaybackEntry& e : plan) {
        // Entries hold zero-based measure indexes, so 1 is added to match the `number` attributes
        // that `plan_of` writes. An empty plan gives just " | ".
        measures += fmt::format("{}{}", measures.empty() ? "" : " ", e.measure + 1);
        passes += fmt::format("{}{}", passes.empty() ? "" : " ", e.pass);
    }
    return measures + " | " + passes;
}

std::string plan_of(const std::vector<std::string>& bodies) {
    std::string part;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        part += measure(static_cast<int>(i + 1), bodies[i]);
    }
    auto plan = musicxml_playback_plan(partwise({part}));
    return plan ? plan_text(*plan) : "error: " + plan.error().message;
}

const char* const kForward = "<barline location=\"left\"><repeat direction=\"forward\"/></barline>";
// `times_attribute` is pasted right after the closing quote of `direction`, so it must bring its
// own leading space, as in ` times="3"`.
std::string backward(std::string_view times_attribute = "") {
    return fmt::format("<barline location=\"right\"><repeat direction=\"backward\"{}/></barline>",
                       times_attribute);
}
std::string ending(std::string_view number, std::string_view type) {
    return fmt::format("<barline><ending number=\"{}\" type=\"{}\"/></barline>", number, type);
}
std::string sound(std::string_view attributes) {
    return fmt::format("<direction><sound {}/></direction>", attributes);
}

// Pins the rules of the walk one case at a time. A repeat starts a new pass, while a da capo or
// dal segno keeps the current one. Thus after 1 2 1 3 the jump back still runs on pass 2, and
// measure 2, whose ending is numbered 1, is skipped again: 1 3 follows, not 1 2.
TEST(PlaybackPlan, Examples) {
    struct Case {
        const char* name;
        std::vector<std::string> measures;
        const char* plan;
    };
    // In the dal segno case, `tocoda` in measure 3 is passed over the first time, since no jump
    // has happened yet. Measure 4 then jumps to the segno in measure 2, and this time measure 3
    // goes on to the coda in measure 6, so measure 5 is not played. With first and second endings,
    // measure 3 carries ending 1 and plays on pass 1 only; pass 2 runs 1 2 and goes straight to 4.
    const Case cases[] = {
        {"no navigation marks", {"", "", ""}, "1 2 3 | 1 1 1"},
        {"repeat of four measures", {kForward, "", "", backward()}, "1 2 3 4 1 2 3 4 | 1 1 1 1 2 2 2 2"},
        {"times 3", {kForward, backward(" times=\"3\"")}, "1 2 1 2 1 2 | 1 1 2 2 3 3"},
        {"times 0 plays once", {kForward, backward(" times=\"0\"")}, "1 2 | 1 1"},
        {"times unreadable plays twice", {kForward, backward(" times=\"x\"")}, "1 2 1 2 | 1 1 2 2"},
        {"times with a plus", {"", backward(" times=\"+3\"")}, "1 2 1 2 1 2 | 1 1 2 2 3 3"},
        {"backward repeat without forward returns to the start",
         {"", "", backward()},
         "1 2 3 1 2 3 | 1 1 1 2 2 2"},
        {"first and second endings",
         {"", "", ending("1", "start") + ending("1", "stop") + backward(),
          ending("2", "start") + ending("2", "stop")},
         "1 2 3 1 2 4 | 1 1 1 2 2 2"},
        {"ending 1, 2 played on both passes",
         {kForward, ending("1, 2", "start") + ending("1, 2", "stop") + backward(" times=\"3\""),
          ending("3", "start") + ending("3", "discontinue")},
         "1 2 1 2 1 3 | 1 1 2 2 3 3"},
        {"ending 1 2 has no numbers and is ignored",
         {"", ending("1 2", "start") + ending("1 2", "stop") + backward()},
         "1 2 1 2 | 1 1 2 2"},
        {"an ending spanning two measures",
         {kForward, ending("1", "start"), ending("1", "stop") + backward(),
          ending("2", "start") + ending("2", "stop")},
         "1 2 3 1 4 | 1 1 1 2 2"},
        {"da capo al fine",
         {"", sound("fine=\"yes\""), "", sound("dacapo=\"yes\"")},
         "1 2 3 4 1 2 | 1 1 1 1 1 1"},
        {"fine before any jump is ignored", {sound("fine=\"no\""), ""}, "1 2 | 1 1"},
        {"dal segno al coda",
         {"", sound("segno=\"s\""), sound("tocoda=\"c\""), sound("dalsegno=\"s\""), "", sound("coda=\"c\"")},
         "1 2 3 4 2 3 6 | 1 1 1 1 1 1 1"},
        {"a jump is taken once", {"", sound("dacapo=\"yes\"")}, "1 2 1 2 | 1 1 1 1"},
        {"pass kept after a repeat: the first ending is skipped on the way back",
         {kForward, ending("1", "start") + ending("1", "stop") + backward(),
          ending("2", "start") + ending("2", "stop") + sound("dacapo=\"yes\"")},
         "1 2 1 3 1 3 | 1 1 2 2 2 2"},
        {"a later measure with the same segno label replaces the earlier",
         {sound("segno=\"a\""), sound("segno=\"a\""), sound("dalsegno=\"a\"")},
         "1 2 3 2 3 | 1 1 1 1 1"},
        {"missing segno", {sound("dalsegno=\"x\"")}, "error: MusicXML segno `x` was not found"},
        {"missing coda",
         {"", sound("dacapo=\"yes\" tocoda=\"q\"")},
         "error: MusicXML coda `q` was not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan_of(c.measures), c.plan) << c.name;
    }
}

TEST(PlaybackPlan, OnlyTheFirstPartsMeasuresCount) {
    // The repeat marks sit in the second part only, so a walk that read them would give 1 2 1 2
    // instead of 1 2.
    const std::string doc = partwise(
        {measure(1, "") + measure(2, ""), measure(1, std::string(kForward)) + measure(2, backward())});
    auto plan = musicxml_playback_plan(doc);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan_text(*plan), "1 2 | 1 1");

    // A first part without measures gives an empty plan, not an error, and the measure of the
    // second part does not stand in for it.
    auto empty = musicxml_playback_plan(partwise({"", measure(1, "")}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(PlaybackPlan, ParseEndingNumbers) {
    EXPECT_EQ(parse_ending_numbers("1, 2"), (std::vector<std::uint32_t>{1, 2}));
    // Only commas separate numbers, so `1 2` is one unreadable item and is dropped.
    EXPECT_EQ(parse_ending_numbers("1 2"), std::vector<std::uint32_t>{});
    // Spaces around an item and a leading plus are accepted; unreadable and empty items are
    // skipped without losing the ones after them.
    EXPECT_EQ(parse_ending_numbers(" +3 ,x,, 4"), (std::vector<std::uint32_t>{3, 4}));
    // 4294967296 is 2^32, one more than a 32-bit unsigned number can hold; it is dropped rather
    // than wrapped to 0, and so is a negative number.
    EXPECT_EQ(parse_ending_numbers("4294967296, -1"), std::vector<std::uint32_t>{});
}

TEST(PlaybackPlan, CapAtOneHundredThousandMeasures) {
    // One measure repeated: exactly 100,000 plays pass, one more fails.
    for (const auto& [times, ok] : {std::pair{100'000u, true}, std::pair{100'001u, false}}) {
        std::vector<NavigationMeasure> measures(1);
        // Set directly on the struct, which needs no XML. With no forward repeat the walk returns
        // to the first measure, here the same one, so `times` is the number of entries in the
        // plan.
        measures[0].backward_repeat = times;
        auto plan = walk_navigation(measures);
        if (ok) {
            ASSERT_TRUE(plan.has_value()) << times;
            EXPECT_EQ(plan->size(), 100'000u);
            // Each replay is a new pass, so the last entry's pass equals the number of plays.
            EXPECT_EQ(plan->back().pass, 100'000u);
        } else {
            ASSERT_FALSE(plan.has_value()) << times;
            EXPECT_EQ(plan.error(),
                      IoError::failed("MusicXML navigation expansion exceeded 100000 measures"));
        }
    }
}

// The number attributes of the measures of a document, in order.
std::string measure_numbers(const std::string& doc) {
    // The pattern contains `)"`, which would end a plain raw string, hence the `re` delimiter. It
    // stops at the quote after the digits, so it matches an empty-element measure as well.
    static const std::regex number(R"re(<measure number="(\d+)")re");
    std::string out;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), number); it != std::sregex_iterator(); ++it) {
        out += (out.empty() ? "" : " ") + (*it)[1].str();
    }
    return out;
}

std::string join(const std::vector<std::string>& measures) {
    std::string out;
    for (const std::string& m : measures) {
        out += m;
    }
    return out;
}

TEST(PlaybackRewrite, EveryPartFollowsTheFirstPartsPlan) {
    std::vector<std::string> first = testing::numbered_measures(3);
    first[0] = measure(1, kForward);
    first[1] = measure(2, backward());
    const std::string doc = "<!-- head -->" + partwise({join(first), join(testing::numbered_measures(4))});
    auto plan = musicxml_playback_plan(doc);
    ASSERT_TRUE(plan.has_value());
    auto text = rewrite_in_playback_order(doc, *plan);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    // Part 1 played 1 2 1 2 3; part 2 the same, its fourth measure dropped.
    EXPECT_EQ(measure_numbers(*text), "1 2 1 2 3 1 2 1 2 3");
    EXPECT_EQ(text->find("<?xml"), std::string::npos); // declarations are not items
    // The output begins right at the root element, so the comment put before the document and the
    // line break after the root tag are gone too.
    EXPECT_TRUE(text->starts_with("<score-partwise version=\"3.1\"><part-list>")) << *text;

    ASSERT_TRUE(test_support::require_tool("xmllint"));
    test_support::TempDir dir;
    test_support::write_file(dir / "rewritten.xml", *text);
    const auto lint = test_support::run({"xmllint", "--noout", "--nonet", (dir / "rewritten.xml").string()});
    EXPECT_EQ(lint.status, 0) << lint.err;
}

TEST(PlaybackRewrite, EdgeCases) {
    struct Case {
        const char* name;
        std::string doc;
        const char* numbers; // or the error message
    };
    // The short second part is an error because the plan names index 1 and that part has index 0
    // only. An empty plan, in contrast, is valid and leaves each part without measures. The last
    // field of the malformed case is never compared, because the loop leaves that case early.
    const Case cases[] = {
        {"document order without marks", partwise({join(testing::numbered_measures(3))}), "1 2 3"},
        {"a second part with fewer measures", partwise({measure(1, "") + measure(2, ""), measure(1, "")}),
         "MusicXML navigation references a missing measure"},
        {"a first part without measures empties every part", partwise({"", measure(1, "") + measure(2, "")}),
         ""},
        {"an empty measure element is written through",
         partwise({measure(1, "") + "<measure number=\"9\"/>"}),
         "MusicXML navigation references a missing measure"},
        {"timewise documents pass unchanged",
         "<score-timewise><measure number=\"1\"><part id=\"P1\"/></measure>"
         "<measure number=\"2\"><part id=\"P1\"><note/></part></measure></score-timewise>",
         "1 2"},
        {"malformed XML", partwise({"<measure number=\"1\"></part>"}), ""},
    };
    for (const Case& c : cases) {
        auto plan = musicxml_playback_plan(c.doc);
        if (!plan) {
            // Only the malformed document may fail here; another case whose plan failed would be
            // caught by its name.
            EXPECT_STREQ(c.name, "malformed XML");
            EXPECT_EQ(plan.error().message, "end tag `part` does not match start tag `measure` at 7:21");
            continue;
        }
        auto text = rewrite_in_playback_order(c.doc, *plan);
        EXPECT_EQ(text ? measure_numbers(*text) : text.error().message, c.numbers) << c.name;
        if (text) {
            ASSERT_TRUE(test_support::require_tool("xmllint"));
            test_support::TempDir dir;
            test_support::write_file(dir / "rewritten.xml", *text);
            const auto lint =
                test_support::run({"xmllint", "--noout", "--nonet", (dir / "rewritten.xml").string()});
            EXPECT_EQ(lint.status, 0) << c.name << ": " << lint.err;
        }
    }
}

TEST(PlaybackRewrite, ExpandedSizeIsCapped) {
    // A 3 MiB measure played 100 times would be 300 MiB: refused before the
    // text grows past 256 MiB.
    const std::string payload(3u << 20, 'x');
    const std::string doc = partwise(
        {measure(1, std::string(kForward) + "<words>" + payload + "</words>" + backward(" times=\"100\""))});
    auto plan = musicxml_playback_plan(doc);
    ASSERT_TRUE(plan.has_value());
    // Planning succeeds, as its limit counts measures and not bytes; the size limit belongs to the
    // rewrite.
    EXPECT_EQ(plan->size(), 100u);
    auto text = rewrite_in_playback_order(doc, *plan);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), IoError::failed("MusicXML navigation expansion exceeded 268435456 bytes"));
}

// "plan | text" of a document, or the first error.
std::string unrolled_in_two_passes(const std::string& doc) {
    // The separate plan and rewrite calls are the reference that the single call is compared with.
    // The plan is asked first, so its error hides whatever the rewrite would say.
    auto plan = musicxml_playback_plan(doc);
    if (!plan) {
        return "error: " + plan.error().message;
    }
    auto text = rewrite_in_playback_order(doc, *plan);
    return text ? plan_text(*plan) + " | " + *text : "error: " + text.error().message;
}

std::string unrolled_in_one_reading(const std::string& doc) {
    auto unrolled = unroll_in_playback_order(doc);
    return unrolled ? plan_text(unrolled->plan) + " | " + unrolled->text
                    : "error: " + unrolled.error().message;
}

TEST(PlaybackRewrite, OneReadingGivesWhatTheTwoPassesGive) {
    struct Case {
        const char* name;
        std::string doc;
        const char* error; // the first error both give, or "" when both succeed
    };
    const std::string broken_part = "<part id=\"P3\"><measure number=\"1\"></part>";
    // Inserts before the last closing root tag, so the broken part comes after the good ones and
    // its error is met only once the first part has been read in full. The document must contain
    // that tag, or `insert` throws.
    const auto with_third_part = [](std::string doc, const std::string& part) {
        return doc.insert(doc.rfind("</score-partwise>"), part);
    };
    // The cases with a broken third part fix which error wins: an XML error further on is reported
    // even when the walk or a short second part has already failed. The single reading therefore
    // cannot return at the first navigation error; it has to read on through the document first.
    const Case cases[] = {
        {"the benchmark's repeats", testing::repeated_musicxml_score(3, 40), ""},
        {"endings, segno and coda",
         partwise({measure(1, sound("segno=\"s\"")) + measure(2, sound("tocoda=\"c\"")) +
                       measure(3, sound("dalsegno=\"s\"")) + measure(4, sound("coda=\"c\"")),
                   join(testing::numbered_measures(4))}),
         ""},
        {"a walk that fails before an XML error further on",
         with_third_part(partwise({measure(1, sound("dalsegno=\"nowhere\"")), measure(1, "")}), broken_part),
         "end tag `part` does not match start tag `measure` at "},
        {"a walk that fails in a well-formed document", partwise({measure(1, sound("dalsegno=\"nowhere\""))}),
         "MusicXML segno `nowhere` was not found"},
        {"a missing measure before an XML error further on",
         with_third_part(partwise({measure(1, "") + measure(2, ""), measure(1, "")}), broken_part),
         "end tag `part` does not match start tag `measure` at "},
        {"a missing measure in a well-formed document",
         partwise({measure(1, "") + measure(2, ""), measure(1, "")}),
         "MusicXML navigation references a missing measure"},
        // Its plan counts the measure after the inner part, which the inner
        // part's end already needs.
        {"a part that closes inside the first one",
         "<score-partwise><part id=\"P1\"><part id=\"P2\"></part>" + measure(1, "") +
             "</part></score-partwise>",
         "MusicXML navigation references a missing measure"},
        {"a first part written as an empty element",
         "<score-partwise><part id=\"P1\"/><part id=\"P2\">" + measure(1, "") + "</part></score-partwise>",
         ""},
        {"no part at all", "<score-partwise><part-list/></score-partwise>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string two = unrolled_in_two_passes(c.doc);
        EXPECT_EQ(unrolled_in_one_reading(c.doc), two);
        if (*c.error == '\0') {
            EXPECT_FALSE(two.starts_with("error: ")) << two;
        } else {
            // Checking the expected start as well keeps the test from passing when both ways fail
            // alike with a wrong error. A prefix is enough, so the cases leave out the position
            // after `at`.
            EXPECT_TRUE(two.starts_with(std::string("error: ") + c.error)) << two;
        }
    }
}

} // namespace
} // namespace editor::im_export
