/*
 * Tests how a line from a child process becomes a level, an optional target and a text, and how
 * terminal escape sequences are cut out of a string. Fixed tables pin the reading of JSON lines,
 * the fallback that takes the level from words in the line, and the stripping itself. The last
 * test gathers several hundred lines from the real log formatter, from ls and grep, and from a
 * seeded mix of fragments, and compares each result with the answer of a Python script for the
 * same line.
 */
#include "editor/diagnostics/log_line.h"

#include "logging/json_line.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using editor::diagnostics::LogLevel;
using editor::diagnostics::parse_child_log;
using editor::diagnostics::ParsedLogLine;
using editor::diagnostics::strip_ansi;

// The included file has to consist of string literals, since it is the initializer here; the text
// is later run as a Python script.
constexpr const char* kOracle =
#include "editor/diagnostics/tests/log_line_oracle.inc"
    ;

struct LineCase {
    std::string line;
    ParsedLogLine expected;
};

TEST(ParseChildLog, JsonLines) {
    // The text is the message followed by the other fields as key=value in key order, so stage and
    // ms come out as "ms=12 stage=Mel". Strings stand bare and other values as compact JSON with
    // sorted keys. An empty message leaves no leading space, and an object that gives no text this
    // way shows the whole line, outer blanks included. Level names ignore case, unknown or empty
    // ones mean Info, and an empty target counts as none.
    const std::vector<LineCase> cases = {
        {R"({"level":"warning","target":"quillstone::studio","fields":{"stage":"Mel","message":"cache miss","ms":12}})",
         {LogLevel::Warn, "quillstone::studio", "cache miss ms=12 stage=Mel"}},
        {R"({"level":"DEBUG","fields":{"message":"","b":true,"a":1}})",
         {LogLevel::Debug, std::nullopt, "a=1 b=true"}},
        {"{}", {LogLevel::Info, std::nullopt, "{}"}},
        {R"(  {"level":"trace"}  )", {LogLevel::Trace, std::nullopt, "  {\"level\":\"trace\"}  "}},
        {R"({"fields":{"message":"x","k":[1,2],"s":"two words","o":{"z":null,"a":1.5}}})",
         {LogLevel::Info, std::nullopt, R"(x k=[1,2] o={"a":1.5,"z":null} s=two words)"}},
        {R"({"level":"error","target":"","fields":{"message":"boom"}})",
         {LogLevel::Error, std::nullopt, "boom"}},
        {R"({"level":"Info","target":"t","fields":{"message":"m"},"span":{"name":"x"}})",
         {LogLevel::Info, "t", "m"}},
        {R"({"level":"notice","fields":{"message":"m"}})", {LogLevel::Info, std::nullopt, "m"}},
        {R"({"level":"","fields":{"message":"m"}})", {LogLevel::Info, std::nullopt, "m"}},
        {R"({"level":null,"target":null,"fields":null})",
         {LogLevel::Info, std::nullopt, R"({"level":null,"target":null,"fields":null})"}},
        // The array form: level, target, fields.
        {R"(["warn","a::b",{"message":"hi"}])", {LogLevel::Warn, "a::b", "hi"}},
        {"{\"fields\":{\"message\":\"ok\"}}\t\r\n ", {LogLevel::Info, std::nullopt, "ok"}},
        // Decorative symbols leave the text and the target.
        {R"({"target":"x→y","fields":{"message":"done ✓ now"}})", {LogLevel::Info, "xy", "done  now"}},
        // A message that is not a string shows as JSON.
        {R"({"fields":{"message":42}})", {LogLevel::Info, std::nullopt, "42"}},
        // Inside "fields" a repeated key is not refused: the later value wins.
        {R"({"fields":{"message":"a","message":"b"}})", {LogLevel::Info, std::nullopt, "b"}},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(parse_child_log(c.line), c.expected) << c.line;
    }
}

TEST(ParseChildLog, LinesThatAreNotJsonAreGuessedFromTheirWords) {
    // Words are found in any case and inside longer words, as in "Warning" and "debugging". Error
    // wins over warn, and debug over trace, wherever they stand in the line. JSON that is refused
    // goes the same way: the first object with a trailing {} says "info" as its level, yet its
    // message holds "error", so the line becomes Error. The text stays the whole line, less
    // escapes and decorative symbols.
    const std::vector<LineCase> cases = {
        {"plain \x1b[31mERROR\x1b[0m here", {LogLevel::Error, std::nullopt, "plain ERROR here"}},
        {"a warn and an error", {LogLevel::Error, std::nullopt, "a warn and an error"}},
        {"  Warning: low memory ", {LogLevel::Warn, std::nullopt, "  Warning: low memory "}},
        {"debugging trace", {LogLevel::Debug, std::nullopt, "debugging trace"}},
        {"stack trace", {LogLevel::Trace, std::nullopt, "stack trace"}},
        {"", {LogLevel::Info, std::nullopt, ""}},
        // A second value after the object, or anything else after it.
        {R"({"level":"info","fields":{"message":"error"}} {})",
         {LogLevel::Error, std::nullopt, R"({"level":"info","fields":{"message":"error"}} {})"}},
        {R"({"level":"debug"} x)", {LogLevel::Debug, std::nullopt, R"({"level":"debug"} x)"}},
        // Repeated keys and values of another type.
        {R"({"level":"info","level":"error"})",
         {LogLevel::Error, std::nullopt, R"({"level":"info","level":"error"})"}},
        {R"({"level":3,"fields":{"message":"m"}})",
         {LogLevel::Info, std::nullopt, R"({"level":3,"fields":{"message":"m"}})"}},
        {R"({"fields":"message: warn"})", {LogLevel::Warn, std::nullopt, R"({"fields":"message: warn"})"}},
        {R"(["warn","t"])", {LogLevel::Warn, std::nullopt, R"(["warn","t"])"}},
        {R"(["warn","t",{},{}])", {LogLevel::Warn, std::nullopt, R"(["warn","t",{},{}])"}},
        {R"("warn")", {LogLevel::Warn, std::nullopt, R"("warn")"}},
        {R"({"fields":{"message":"unterminated")",
         {LogLevel::Info, std::nullopt, R"({"fields":{"message":"unterminated")"}},
        // JSON's white space is space, tab, LF and CR only.
        {"{}\v", {LogLevel::Info, std::nullopt, "{}\v"}},
        {"thread 'x' panicked \xe2\x9c\x93", {LogLevel::Info, std::nullopt, "thread 'x' panicked "}},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(parse_child_log(c.line), c.expected) << c.line;
    }
    // Nesting deeper than the reader follows: plain text, not a crash.
    const std::string deep =
        R"({"fields":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
    // 100000 nested arrays would exhaust the stack of a reader that recursed without a limit. The
    // level is Info because the line holds none of the level words.
    EXPECT_EQ(parse_child_log(deep), (ParsedLogLine{LogLevel::Info, std::nullopt, deep}));
}

TEST(StripAnsi, Sequences) {
    // ESC [ runs to its final byte and ESC ] to BEL or ESC backslash, so a hyperlink loses its
    // address and keeps its label. After any other character ESC takes just that one along: "a",
    // ESC, "(Bb" leaves "aBb". Symbols such as the arrow stay, unlike in parse_child_log. The
    // literals broken after \x07 and \x1b are split because a following "b" or "a" would be read
    // as another hex digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no escapes", "no escapes"},
        {"\x1b[1;31mred\x1b[0m", "red"},
        {"a\x1b]8;;file:///x\x1b\\link\x1b]8;;\x1b\\b", "alinkb"},
        {"a\x1b]0;title\x07"
         "b",
         "ab"},
        {"a\x1b(Bb", "aBb"},      // the character after ESC goes too
        {"a\x1b\xc3\xa9z", "az"}, // ESC before a two-byte character drops all of it
        {"a\x1b\xf0\x9f\x8e\xb5z", "az"},
        {"a\x1b[\xc3\xa9mz", "az"}, // inside a control sequence é is not a final byte
        {"a\x1b]x\x1b"
         "ay\x07z",
         "az"},                  // ESC then not a backslash: still the command
        {"tail\x1b[31", "tail"}, // open at the end: dropped
        {"tail\x1b", "tail"},
        {"tail\x1b]open", "tail"},
        {"\x1b\x1b[0mx", "[0mx"}, // the second ESC is the dropped character
        {"caf\xc3\xa9 \xe2\x86\x92 ok", "caf\xc3\xa9 \xe2\x86\x92 ok"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(strip_ansi(in), out) << in;
    }
}

// Lines of the kinds the engine child really writes, real coloured output of
// ls and grep, and generated odd lines, read both here and by the oracle.
std::vector<std::string> differential_lines(const test_support::TempDir& dir) {
    std::vector<std::string> lines;

    using namespace logging;
    // The values differ in kind, text, integer, fraction, bool and the two wrappers, as each may
    // be written differently in JSON.
    const std::vector<Field> fields = {Field("stage", "Mel"),
                                       Field("frames", 480),
                                       Field("ratio", 0.25),
                                       Field("ok", true),
                                       Field("path", Shown{"/tmp/a b"}),
                                       Field("dbg", Debugged{"Some(\"x\")"}),
                                       Field("neg", -3)};
    const Span span{.name = "render",
                    .target = "quillstone::studio",
                    .level = Level::Info,
                    .fields = {Field("track", "voice-0")}};
    const Span* spans[] = {&span};
    const Level levels[] = {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error};
    // Event i carries the first i + 1 fields, so the lines grow from one field to five. Info, at i
    // = 2, has an empty message; the others hold a check mark, which the parser drops, next to
    // accented letters. Each event is written once without spans and once inside a span, ten lines
    // in all.
    for (std::size_t i = 0; i < 5; ++i) {
        const Event event{.level = levels[i],
                          .target = "quillstone::synthesis::mel",
                          .message = i == 2 ? "" : "stage done \xe2\x9c\x93 — déjà",
                          .fields = std::span(fields).first(i + 1)};
        // The line is taken by value because the elements of a braced list are const and pop_back
        // has to change it.
        for (std::string line : {format_json_line(event, {}, "2026-12-12T10:00:00.000000Z"),
                                 format_json_line(event, spans, "")}) {
            line.pop_back(); // the line break
            lines.push_back(line);
        }
    }

    test_support::write_file(dir.path() / "a file.txt", "hello\nwarning: x\nerror y\n");
    std::filesystem::create_directory(dir.path() / "sub");
    // Both commands are forced to colour, since their output goes to a pipe and not to a terminal.
    // The hyperlink option adds ESC ] sequences to the ESC [ colours. grep looks for "r", which is
    // in two of the three lines of the file, so it exits with 0.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"ls", "-la", "--color=always", "--hyperlink=always", dir.path().string()},
          std::vector<std::string>{"grep", "--color=always", "-n", "-e", "r",
                                   (dir.path() / "a file.txt").string()}}) {
        const test_support::RunResult r = test_support::run(argv);
        EXPECT_EQ(r.status, 0) << argv[0];
        // Without this check a tool that ignored the options would quietly turn these lines into
        // plain text cases.
        EXPECT_NE(r.out.find('\x1b'), std::string::npos) << argv[0] << " wrote no colour";
        std::size_t start = 0;
        for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(r.out.substr(start, end - start));
        }
    }

    // White space around a body leaves JSON readable, while "x", "{}" or "," beside it makes the
    // line plain text, so the same body can meet both readings.
    const std::vector<std::string> heads = {"", " ", "\t", "\x1b[1m", "x", "\r"};
    const std::vector<std::string> bodies = {
        R"({"level":"WARN","target":"q::s","fields":{"message":"m","z":[1,{"b":2,"a":"é"}],"y":null}})",
        R"({"level":"warning","level":"warn"})",
        R"({"target":"t","target":"t"})",
        R"({"x":1,"x":2,"fields":{"k":"v"}})",
        R"(["error",null,{"message":"\u001b[31mred"}])",
        R"(["error",null,null])",
        R"([null,"t",{"a":-0.5e1}])",
        R"({"level":true})",
        R"({"target":{"a":1}})",
        R"({"fields":[1,2]})",
        R"({"fields":{"message":"tab\there","n":12345678901234}})",
        R"({"level":"TrAcE","fields":{"":"empty key","message":""}})",
        R"({"fields":{}})",
        R"(Error: {"level":"info"})",
        "\x1b]8;;http://x\x1b\\debug link\x1b]8;;\x07 WARN",
        "tail open \x1b[",
        "esc before \x1b\xce\xbb multi",
        "symbols \xe2\x86\x90\xf0\x9f\x8e\xb5\xc2\xa9 trace",
    };
    const std::vector<std::string> tails = {"", " ", "\r", " \t", " x", "{}", ","};
    // The seed is fixed, so a line that fails comes back on the next run of the same build.
    std::mt19937 rng(31);
    for (int i = 0; i < 400; ++i) {
        lines.push_back(heads[rng() % heads.size()] + bodies[rng() % bodies.size()] +
                        tails[rng() % tails.size()]);
    }
    // The random picks may miss a body or show it only wrapped, so each one is also added alone.
    for (const std::string& body : bodies) {
        lines.push_back(body);
    }
    return lines;
}

TEST(ParseChildLog, AgreesWithAnIndependentReading) {
    test_support::TempDir dir;
    ASSERT_TRUE(test_support::require_tool("ls"));
    ASSERT_TRUE(test_support::require_tool("grep"));
    const std::vector<std::string> lines = differential_lines(dir);
    // Line breaks go between the lines and the answers are matched by index, so no collected line
    // may contain a line break itself.
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        joined += (i ? "\n" : "") + lines[i];
    }
    const auto input = dir.path() / "lines.txt";
    test_support::write_file(input, joined);
    const test_support::RunResult r = test_support::run_python(kOracle, {input.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json expected = nlohmann::json::parse(r.out);
    // The loop below indexes both lists together, so unequal sizes have to stop the test here.
    ASSERT_EQ(expected.size(), lines.size());
    // Indexed by the numeric value of LogLevel, which therefore has to count from Trace at 0 to
    // Error at 4.
    const char* names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    std::size_t json_lines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParsedLogLine got = parse_child_log(lines[i]);
        // Each answer is an array of level name, target or null, and text.
        const nlohmann::json& want = expected[i];
        EXPECT_EQ(names[static_cast<int>(got.level)], want[0].get<std::string>()) << lines[i];
        EXPECT_EQ(got.target, want[1].is_null() ? std::nullopt : std::optional(want[1].get<std::string>()))
            << lines[i];
        EXPECT_EQ(got.text, want[2].get<std::string>()) << lines[i];
        // Counts lines whose text is more than the line without its escapes: rebuilt from JSON
        // fields, or with symbols removed. If parsing fell back to the raw line everywhere, the
        // count would drop and the check below would notice.
        json_lines += got.text != strip_ansi(lines[i]) ? 1 : 0;
    }
    EXPECT_GT(json_lines, 50u); // the table really exercises the JSON reading
}

} // namespace
