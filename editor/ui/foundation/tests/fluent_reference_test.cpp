// Our Fluent parser and formatter against the reference packages under node:
// a snippet is accepted exactly when the reference finds no junk and no
// repeated id, and every message formats to the reference's text, or both
// report errors.
#include "editor/ui/foundation/fluent_bundle.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace editor::ui::foundation {
namespace {

// One test input. The corpus fills it by position as source, arguments, locale, so a new field
// belongs at the end, and the defaults let an entry stop after its source. Argument values are
// strings throughout, even where they look like numbers, such as "1" for $n.
struct Snippet {
    std::string source;
    std::map<std::string, std::string> args = {};
    std::string locale = "en-US";
};

// Every syntax form, valid and broken.
const std::vector<Snippet>& corpus() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order counts: the reference's answers are matched to the snippets by index alone.
    static const std::vector<Snippet> snippets = {
        // Comments.
        {"# a comment\n## a group\n### a resource comment\nhello = Hello\n"},
        {"#\n##\n###\nhello = Hi\n"},
        {"#no space after the hash\nhello = Hi\n"},
        {"#### four hashes\nhello = Hi\n"},
        {"hello = Hi\n# last line without a line end"},
        {"hello = Hi\n#"},
        {"# one\n# two\n\n\n# three\nhello = Hi"},
        // Messages, identifiers, values.
        {"hello = Hello, world!\nbye=Bye\nspaced   =   Spaced   \n"},
        {"h-1_x = ok\nH = upper\n"},
        {"1abc = starts with a digit\n"},
        {"_abc = underscore\n"},
        {"  indented = at the line start\n"},
        {"hello\n"},
        {"hello =\n"},
        {"hello = \n    \n"},
        {"hello = Hi\r\nbye = Bye\r\n"},
        {"tab = a\tb\n"},
        {"hello = Hi\n\tcontinued with a tab\n"},
        // Multiline patterns: indentation and blank lines.
        {"a =\n    first\n    second\n"},
        {"a = first\n    second\n      third\n"},
        {"a =\n      deep\n    shallow\n\n\n    after blanks\n\n\nb = x\n"},
        {"a =\n\n    starts after a blank line\n"},
        {"a = text   \n    more   \n"},
        {"a =\n    {\"\"}    leading blanks kept\n"},
        {"a = x\n  [not a variant]\n"},
        {"a = x\n  *star\n"},
        {"a = x\n  .dot\n"},
        {"a = x\n  }\n"},
        {"a = [brackets] *stars* .dots on the first line\n"},
        {"a = x\n{ \"placeable at column one\" }\n"},
        {"a =\n    line\n{ $v }\n", {{"v", "V"}}},
        {"a = { \"x\" }\n    continued\n"},
        {"a = open { brace\n"},
        {"a = close } brace\n"},
        // Literals and escapes.
        {R"(a = { "quote \" backslash \\ done" })"
         "\n"},
        {R"(a = { "\u00E9\u0041 \U01F600 \u005C" })"
         "\n"},
        {R"(a = { "\x41" })"
         "\n"},
        {R"(a = { "\u12G4" })"
         "\n"},
        {"a = { \"unterminated }\n"},
        {"a = { \"two\nlines\" }\n"},
        {"a = { 1 } { -3 } { 1.50 } { 0.001 } { 1000000 } { 007 } { -0 }\n"},
        {"a = { 1000 } { 1.5 } { -1234.25 }\n", {}, "vi-VN"},
        {"a = { 1. }\n"},
        {"a = { -x }\n"},
        {"a = { - }\n"},
        {"a = { }\n"},
        // Variables, message and term references.
        {"a = Hello, { $name }!\n", {{"name", "Ann"}}},
        {"a = Hello, { $name }!\n"},
        {"a = { $a }{ $b }\n", {{"a", "x"}, {"b", "y"}}},
        {"a = {$x}\n", {{"x", "tight"}}},
        {"a = { $ x }\n"},
        {"b = Bee\na = { b } and { b }\n"},
        {"a = { missing }\n"},
        {"b =\n    .attr = Attribute\na = { b.attr }\n"},
        {"b =\n    .attr = Attribute\na = { b }\n"},
        {"b = Bee\na = { b.nope }\n"},
        {"b = One\n    .x = first\n    .x = second\na = { b.x }\n"},
        {"-brand = Velmora\na = About { -brand }\n"},
        {"-brand = Velmora\n    .gender = feminine\na = { -brand.gender ->\n    [feminine] she\n   *[other] "
         "it\n}\n"},
        {"-brand = Velmora\n    .gender = feminine\na = { -brand.gender }\n"},
        {"-brand =\n    .attr = only attributes\n"},
        {"-brand = { $case ->\n    [gen] Velmoras\n   *[nom] Velmora\n}\na = { -brand(case: \"gen\") } / { "
         "-brand }\n"},
        {"-t = [{ $n }]\na = { -t(n: 3) } { -t(n: \"x\") } { -t }\n"},
        {"-t = T\na = { -t(\"positional\", k: \"v\") }\n"},
        {"-t = T\na = { -t(k: \"v\", \"positional\") }\n"},
        {"-t = T\na = { -t(k: \"v\", k: \"w\") }\n"},
        {"-t = T\na = { -t(k: $v) }\n"},
        {"-t = T\na = { -t($v) }\n", {{"v", "x"}}},
        {"-t = T\na = { -t($v) }\n"},
        {"-t = { $x }\na = { -t } { $x }\n", {{"x", "outer"}}},
        {"a = { -missing }\n"},
        {"-t = T\n-t = U\n"},
        {"a = x\na = y\n"},
        {"a = x\n-a = y\nb = { a }{ -a }\n"},
        {"-t = T\n    .x = X\na = { -t.y ->\n   *[o] other\n}\n"},
        // Function calls: parsed, never resolved.
        {"a = { NUMBER($n) }\n", {{"n", "3"}}},
        {"a = { FOO() } and { BAR(1, \"x\", $y, k: 2) }\n", {{"y", "y"}}},
        {"a = { lower() }\n"},
        {"a = { FOO (  ) }\n"},
        {"a = { FOO(1 2) }\n"},
        {"a = { FOO(x: y) }\n"},
        // Select expressions.
        {"a = { $n ->\n    [one] One\n   *[other] Many\n}\n", {{"n", "one"}}},
        {"a = { $n ->\n    [one] One\n   *[other] Many\n}\n", {{"n", "1"}}},
        {"a = { $n ->\n    [1] Exactly one\n   *[other] Many\n}\n", {{"n", "1"}}},
        {"a = { $n ->\n    [one] One\n   *[other] Many\n}\n"},
        {"a = { $n ->\n   *[one] One\n    [two] Two\n}\n", {{"n", "two"}}},
        {"a = { 1 ->\n    [one] One\n   *[other] Many\n}\n"},
        {"a = { 1 ->\n    [1] Numeric\n    [one] One\n   *[other] Many\n}\n"},
        {"a = { 1.0 ->\n    [one] One\n   *[other] Many\n}\n"},
        {"a = { 2 ->\n    [2.0] Two\n   *[other] Many\n}\n"},
        {"a = { \"b\" ->\n    [a] A\n    [b] B\n   *[c] C\n}\n"},
        {"a = { 1 ->\n    [one] Một\n   *[other] Nhiều\n}\n", {}, "vi-VN"},
        {"a = { $n ->\n    [  spaced  ] S\n   *[other] O\n}\n", {{"n", "spaced"}}},
        {"a = { $n ->\n    [a]\n        block value\n   *[b] B\n}\n", {{"n", "a"}}},
        {"a = { $n ->\n    [a] A\n        continued\n   *[b] B\n}\n", {{"n", "a"}}},
        {"a = { $n -> [a] A *[b] B }\n"},
        {"a = { $n ->\n    [a] A\n    [b] B\n}\n"},
        {"a = { $n ->\n   *[a] A\n   *[b] B\n}\n"},
        {"a = { $n ->\n}\n"},
        {"a = { $n ->\n   *[a]\n}\n"},
        {"a = { $n ->\n   *[a b] A\n}\n"},
        {"b = B\na = { b ->\n   *[x] X\n}\n"},
        {"b = B\n    .c = C\na = { b.c ->\n   *[x] X\n}\n"},
        {"-t = T\na = { -t ->\n   *[x] X\n}\n"},
        {"a = { { $n } ->\n   *[x] X\n}\n"},
        {"a = { FOO() ->\n    [x] X\n   *[y] Y\n}\n"},
        {"a = Before { $n ->\n    [x] { $m ->\n        [y] XY\n       *[z] XZ\n    }\n   *[o] O\n} after\n",
         {{"n", "x"}, {"m", "y"}}},
        {"a = { $n ->\n    [x] X\n   *[o] O\n  }\n", {{"n", "x"}}},
        {"a = { $n -\n   *[o] O\n}\n"},
        // Nested placeables.
        {"a = { { { \"deep\" } } }\n"},
        {"a = { { $v } }\n", {{"v", "nested"}}},
        {"a = { { -t } }\n"},
        // Attributes.
        {"a = Value\n    .title = Title\n    .aria-label = Label\n"},
        {"a =\n    .title = Only an attribute\n"},
        {"a = V\n.title = Attribute at column one\n"},
        {"a = V\n    .title =\n"},
        {"a = V\n    .title = { $x }\n"},
        {"a = V\n\n    .after-blank = A\n"},
        // Cycles and expansion limits.
        {"a = { a }\n"},
        {"a = { b }\nb = { a }\n"},
        {"a = { b.x }\nb = B\n    .x = { a }\n"},
        {"-t = { -t }\na = { -t }\n"},
        {"a = { b }{ b }\nb = { c }{ c }\nc = { d }{ d }\nd = { e }{ e }\ne = { f }{ f }\nf = { g }{ g }\n"
         "g = { h }{ h }\nh = x\n"},
        // Junk in the middle keeps nothing.
        {"good = Good\nbad = { \nalso = Also\n"},
        {"good = Good\n!bad\nalso = Also\n"},
    };
    return snippets;
}

// Sends all snippets to the reference script in one go, as a JSON array on its standard input, and
// parses the array it prints. One node process serves the whole corpus, so its start-up cost is
// paid once. The test expects answer k to belong to snippet k.
nlohmann::json reference(const std::vector<Snippet>& snippets) {
    nlohmann::json cases = nlohmann::json::array();
    for (const Snippet& snippet : snippets) {
        cases.push_back({{"source", snippet.source}, {"locale", snippet.locale}, {"args", snippet.args}});
    }
    // NODE_PATH lets the script find its packages in the source tree's .deps directory, which lies
    // outside the script's own parent directories.
    const test_support::RunResult node = test_support::run(
        {"node", VELMORA_SOURCE_DIR "/editor/ui/foundation/tests/fluent_reference.js"},
        {.input = cases.dump(), .extra_env = {"NODE_PATH=" VELMORA_SOURCE_DIR "/.deps/node_modules"}});
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(node.status, 0) << node.err;
    // After a failed run the output may not be JSON at all, so it is not parsed. The empty array
    // then fails the caller's size check, which ends the test before any answer is looked up.
    return node.status == 0 ? nlohmann::json::parse(node.out) : nlohmann::json::array();
}

// Each snippet is judged in three steps: whether it parses, whether its ids are unique within a
// fresh bundle, and, for accepted ones alone, how its messages format. A bundle of its own per
// snippet keeps ids such as "a", which many snippets define, from colliding.
TEST(FluentReference, AcceptanceAndTextsAgreeWithTheReferencePackages) {
    ASSERT_TRUE(test_support::require_tool("node"));
    const std::vector<Snippet>& snippets = corpus();
    const nlohmann::json expected = reference(snippets);
    // Guards the indexing below: with equal sizes, expected[k] exists for each snippet.
    ASSERT_EQ(expected.size(), snippets.size());
    int accepted = 0;
    int formatted = 0;
    for (std::size_t k = 0; k < snippets.size(); ++k) {
        const Snippet& snippet = snippets[k];
        SCOPED_TRACE(snippet.source);
        FluentResource resource = parse_fluent(snippet.source);
        // Has to be read before the resource is moved into the bundle below.
        const bool parsed = resource.errors.empty();
        // Junk is compared apart from repeated ids. For "a = x\na = y\n" the parser should report
        // no error even though the snippet as a whole is refused, because the repeat is only
        // noticed when the resource is added.
        EXPECT_EQ(parsed, !expected[k]["junk"].get<bool>());
        FluentBundle bundle;
        bundle.locale = snippet.locale;
        // An empty result means that no id was already taken. The resource is given away here and
        // must not be used afterwards.
        const bool unique = add_resource(bundle, std::move(resource)).empty();
        const bool reference_accepts =
            !expected[k]["junk"].get<bool>() && !expected[k]["duplicate"].get<bool>();
        // A disagreement ends the whole test, since the two sides would no longer hold the same
        // messages to format. Both accepting and both refusing count as agreement.
        ASSERT_EQ(parsed && unique, reference_accepts);
        if (!reference_accepts) {
            continue;
        }
        ++accepted;
        // The names are views into the keys of snippet.args, which live in the static corpus and
        // so outlast this vector; the values are copied.
        std::vector<std::pair<std::string_view, std::string>> args(snippet.args.begin(), snippet.args.end());
        for (const nlohmann::json& format : expected[k]["formats"]) {
            const std::string id = format["id"];
            // Adds the message id to the snippet's source in a failure report, as one snippet can
            // hold several messages.
            SCOPED_TRACE(id);
            const auto message = bundle.messages.find(id);
            ASSERT_NE(message, bundle.messages.end());
            // The pattern is dereferenced below, so an id that the reference formats must have a
            // value on our side. A message with attributes alone has none, and would stop the test
            // here if it were listed.
            ASSERT_TRUE(message->second.value.has_value());
            const FluentFormatted ours = format_pattern(bundle, *message->second.value, args);
            // Where the reference reports errors, only the presence of errors on our side is
            // checked. The wording of the errors and the fallback text may differ.
            if (format["errors"].empty()) {
                // The streamed front() is evaluated only when the check fails, and then the list
                // is not empty.
                EXPECT_TRUE(ours.errors.empty()) << ours.errors.front();
                EXPECT_EQ(ours.text, format["text"].get<std::string>());
            } else {
                EXPECT_FALSE(ours.errors.empty()) << format["errors"].dump() << " " << ours.text;
            }
            ++formatted;
        }
    }
    // The corpus exercises both outcomes in earnest.
    EXPECT_GT(accepted, 60);
    // Leaves at least 31 refused snippets. The cast keeps the subtraction and the comparison
    // signed, as `accepted` is an int.
    EXPECT_LT(accepted, static_cast<int>(snippets.size()) - 30);
    // Counts messages rather than snippets: "b = Bee\na = { b } and { b }\n" can add two here but
    // only one to `accepted`.
    EXPECT_GT(formatted, 80);
}

// Nesting is bounded: a catalogue nested past 100 levels makes its entry
// junk with an error, the entries around it still parse, and nothing deep
// enough to exhaust the stack is ever recursed into.
TEST(FluentParser, NestingPastTheBoundIsAnErrorNotARecursion) {
    const auto repeat = [](std::string_view part, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += part;
        }
        return out;
    };
    // Select expressions nested in their default variants, each variant on
    // a line of its own; `inner` in the last one.
    const auto selects = [&](int times, const std::string& inner = "x") {
        // Two levels around "x" give "{ $x ->\n *[a] { $x ->\n *[a] x\n}\n}". Each opening holds
        // one line break, so every level starts one line below the level around it, which is what
        // the expected error lines rest on.
        return repeat("{ $x ->\n *[a] ", times) + inner + repeat("\n}", times);
    };
    struct Case {
        std::string name;
        std::string value;
        bool accepted;
        int error_line = 2;
    };
    const std::vector<Case> cases = {
        {"100 placeables", repeat("{ ", 100) + "$x" + repeat(" }", 100), true},
        {"101 placeables", repeat("{ ", 101) + "$x" + repeat(" }", 101), false},
        {"100 calls", "{ " + repeat("F(", 99) + "$x" + repeat(")", 99) + " }", true},
        {"101 calls", "{ " + repeat("F(", 100) + "$x" + repeat(")", 100) + " }", false},
        {"50,000 open placeables", repeat("{", 50000), false},
        {"50,000 open calls", "{ " + repeat("F(", 50000), false},
        {"100 selects", selects(100), true},
        {"101 selects", selects(101), false, 102},
        {"50,000 selects", selects(50000), false, 102},
        {"calls in selects", selects(50, "{ " + repeat("F(", 49) + "$x" + repeat(")", 49) + " }"), true},
        {"calls in selects, one too many",
         selects(50, "{ " + repeat("F(", 50) + "$x" + repeat(")", 50) + " }"), false, 52},
    };
    for (const Case& c : cases) {
        // Traces the short name, as a value can run to hundreds of thousands of characters.
        SCOPED_TRACE(c.name);
        const FluentResource resource = parse_fluent("before = one\ndeep = " + c.value + "\nafter = two\n");
        // A refused entry loses its own message and no other, leaving "before" and "after".
        ASSERT_EQ(resource.messages.size(), c.accepted ? 3u : 2u);
        EXPECT_EQ(resource.messages.front().id, "before");
        // Shows that parsing resumes at the next entry, even when the refused one left thousands
        // of braces open.
        EXPECT_EQ(resource.messages.back().id, "after");
        if (c.accepted) {
            EXPECT_TRUE(resource.errors.empty()) << resource.errors.front();
        } else {
            // Exactly one error: neither the further levels nor the skipped rest of the entry may
            // add their own.
            ASSERT_EQ(resource.errors.size(), 1u);
            EXPECT_EQ(resource.errors[0],
                      fmt::format("line {}: expressions nest deeper than 100", c.error_line));
        }
    }
    // The same bound in the first entry of a source, where nothing comes before it and lines count
    // from 1.
    const FluentResource deep = parse_fluent("deep = " + repeat("{ ", 101) + "$x" + repeat(" }", 101) + "\n");
    ASSERT_EQ(deep.errors.size(), 1u);
    EXPECT_EQ(deep.errors[0], "line 1: expressions nest deeper than 100");
}

} // namespace
} // namespace editor::ui::foundation
