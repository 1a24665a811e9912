// console.log writes one whole line per call on standard output.
#include "editor/plugins/tests/script_context.h"
#include "test_support/capture_stdout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace editor::plugins::simd {
namespace {

using test_support::capture_stdout;
using testing::ScriptContext;

// "kind 0x1f2e..." for each kind in order, one line.
bool addresses_of(const std::string& line, const std::vector<std::string>& kinds) {
    // Reads the line as pairs of words, each the expected kind followed by an address. Addresses
    // change from run to run, so only their form is checked.
    std::istringstream words(line);
    for (const std::string& kind : kinds) {
        std::string word;
        std::string address;
        // Three characters are the least an address can have: "0x" and one digit. Uppercase digits
        // fail.
        if (!(words >> word >> address) || word != kind || address.size() < 3 ||
            address.rfind("0x", 0) != 0 ||
            address.find_first_not_of("0123456789abcdef", 2) != std::string::npos) {
            return false;
        }
    }
    std::string rest;
    // Extraction skips white space, so the newline is tested on the raw string; empty() comes
    // first because back() on an empty string is undefined.
    return !(words >> rest) && !line.empty() && line.back() == '\n';
}

TEST(ConsoleLog, WritesArgumentsAsOneLine) {
    ScriptContext context;
    struct Case {
        const char* script;
        const char* line;
    };
    // Numbers print in plain decimal: 1e21 as its 22 digits, and 2 ** 60 as the 16 digits that
    // identify the double, padded with zeros, not as the exact 1152921504606846976.
    const Case cases[] = {
        {"console.log()", "\n"},
        {"console.log('a', 1, 2.5, true)", "a 1 2.5 true\n"},
        {"console.log(-0, 0, false)", "-0 0 false\n"},
        {"console.log(Infinity, -Infinity, NaN)", "inf -inf NaN\n"},
        {"console.log(1e21, 1e-7, 0.1 + 0.2, 2 ** 60, -1234.5)",
         "1000000000000000000000 0.0000001 0.30000000000000004 1152921504606847000 -1234.5\n"},
        {"console.log(undefined, null, 10n)", "undefined undefined null null big_int bigint\n"},
        {"console.log('multi word', '')", "multi word \n"},
    };
    for (const Case& c : cases) {
        std::string result;
        EXPECT_EQ(capture_stdout([&] { result = context.eval(c.script); }), c.line) << c.script;
        EXPECT_EQ(result, "undefined") << c.script;
    }
    const std::string objects =
        capture_stdout([&] { context.eval("console.log({}, [1], () => 1, class {}, Symbol('s'))"); });
    EXPECT_TRUE(addresses_of(objects, {"object", "array", "function", "constructor", "symbol"})) << objects;
    const std::string error = capture_stdout([&] { context.eval("console.log(new Error('boom'))"); });
    // The stack text depends on the engine, so only the start of the line is compared.
    EXPECT_EQ(error.rfind("exception message: boom stack: ", 0), 0u) << error;
    // Without its stack property the error prints a fixed placeholder, which lets the whole line
    // be compared.
    const std::string bare =
        capture_stdout([&] { context.eval("var e = new Error('x'); delete e.stack; console.log(e)"); });
    EXPECT_EQ(bare, "exception message: x stack: <absent>\n");
}

TEST(ConsoleLog, LinesOfTwoThreadsNeverMix) {
    const std::string output = capture_stdout([] {
        // Each thread builds its own context, so the two writers share standard output but no
        // script state.
        const auto writer = [](const char* word) {
            ScriptContext context;
            context.eval(std::string("for (let i = 0; i < 300; i++) console.log('") + word + "', i, '" +
                         word + "'.repeat(40))");
        };
        std::thread first(writer, "alpha");
        std::thread second(writer, "omega");
        // Both joins stay inside the captured call, so that all output is written before capturing
        // ends.
        first.join();
        second.join();
    });
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // One writer's whole line: its word, a number, its word 40 times.
        const std::string word = line.substr(0, 5);
        // Index 5 holds the space after the word, so the search from 6 finds the one after the
        // number: index 8 in "omega 17 omega...". The npos test below must precede the substr that
        // uses it.
        const std::size_t space = line.find(' ', 6);
        EXPECT_TRUE((word == "alpha" || word == "omega") && space != std::string::npos &&
                    line.substr(space + 1) ==
                        [&] {
                            std::string repeated;
                            for (int i = 0; i < 40; ++i) {
                                repeated += word;
                            }
                            return repeated;
                        }())
            << line;
    }
    // Two writers of 300 lines each; a lost line or a stray line break changes the count.
    EXPECT_EQ(count, 600);
}

} // namespace
} // namespace editor::plugins::simd
