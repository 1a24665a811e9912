// Random and mutated replies and manifests: every input gives a value or an
// error, never a crash (the test programs run under the sanitizers). A fixed
// seed keeps failures reproducible.
#include "plugin_protocol/plugin_manifest.h"
#include "plugin_protocol/plugin_response.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace plugin_protocol {
namespace {

// Adjacent literals join into one string until a comma, so the first four lines are one seed and
// the array holds five. The last seed is a bare array with positional fields instead of named
// keys, so mutations start from both shapes.
constexpr const char* kReplySeeds[] = {
    R"({"protocol":"velmora.plugin/v1","id":"p","version":"1","name":"P","role":"hook","stage":"post_pitch",)"
    R"("ops":["postPitch"],"members":[{"id":"m","order":3,"ops":["plan"]}],"preservesUnvoiced":false,)"
    R"("controls":[{"key":"k","label":"K","type":"choice","default":{"a":[1,2.5]},"cacheScope":"mix_only",)"
    R"("choices":[["a","A"]],"groupIndex":2,"stages":["f0"]}]})",
    R"({"f0":[220,221.5,-1e-3,0],"affectedFrames":2,"diagnostics":[{"severity":"info","code":"c","message":"m","frame":1}]})",
    R"({"phonePlan":{"phones":[{"id":"p1","x":null}]},"timingEdits":[{"phoneId":"p1","boundaryOffset":-50000}]})",
    R"({"error":{"code":"exception","message":"\u00e9\n"}})",
    R"([["a","b"],null,[["p",1]],[["warning","c","m",null,null,7]]])",
};

// Two seeds, one with tables and named keys, the other with positional arrays. A comma lost
// between the pieces of a seed is harmless, but one added there would split it into two broken
// manifests.
constexpr const char* kManifestSeeds[] = {
    "id = \"a\"\n[plugin]\nrole = { importer = {} }\nstage = \"post_pitch\"\n[fs]\n\"x\" = \"y\"\n"
    "[[ui.controls]]\nkey = \"k\"\nlabel = \"K\"\ntype = \"choice\"\ndefault = { a = [1, 2.5] }\n"
    "cacheScope = \"mix_only\"\nchoices = [[\"a\", \"A\"]]\n[update]\nmetadata_url = \"u\"\n",
    "package = [\"i\", \"n\", \"1\"]\nupdate = [\"m\", \"e\", true]\nui = [[[\"k\", \"K\", \"number\", 0, 1, "
    "0.1, 0, [], "
    "\"h\", \"f0_and_later\", \"g\", 1, []]]]\n",
};

// Alphabet of mutations: structural characters weigh heavily.
constexpr std::string_view kPieces[] = {"{", "}",  "[",     "]",    ",",    ":",  "\"",  "=",    "\n",   " ",
                                        "0", "-1", "1e999", "null", "true", "\\", "\\u", "\xff", "\xC3", ".",
                                        "#", "'",  "inf",   "[[",   "]]",   "{}", "[]",  "\"\"", "nan"};

// Applies one to four edits to its own copy of the text, so the seed stays intact. Each choice is
// drawn from the caller's generator, so adding or reordering a draw changes every later input of
// that test.
std::string mutate(std::string text, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // The offset may equal the size: for 10 bytes it runs from 0 to 10. At 10 an insertion
        // appends, while the other three edits do nothing.
        const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 4) {
        case 0: // delete a run
            if (!text.empty() && at < text.size()) {
                // Asks for 1 to 8 bytes, and erase stops at the end: at offset 8 of 10, a run of 5
                // removes 2.
                text.erase(at, 1 + rng() % 8);
            }
            break;
        case 1: // insert a piece
            text.insert(at, kPieces[rng() % std::size(kPieces)]);
            break;
        case 2: // flip a byte
            if (at < text.size()) {
                text[at] = static_cast<char>(rng());
            }
            break;
        default: // duplicate a run
            if (at < text.size()) {
                // substr makes a separate copy first, so the insertion does not read from the
                // string it is changing.
                text.insert(at, text.substr(at, 1 + rng() % 16));
            }
            break;
        }
    }
    return text;
}

TEST(Robustness, MutatedRepliesGiveAValueOrAnError) {
    std::mt19937 rng(20261213);
    std::size_t values = 0;
    for (int i = 0; i < 4000; ++i) {
        // The seeds take turns, 800 rounds each, while the generator runs on, so each round draws
        // fresh edits.
        const std::string text = mutate(kReplySeeds[i % std::size(kReplySeeds)], rng);
        const auto r = parse_response(text);
        if (r) {
            ++values;
            // Rendering the value makes the test walk what was parsed instead of only noting that
            // parsing succeeded.
            EXPECT_FALSE(debug_text(*r).empty());
        } else {
            EXPECT_TRUE(r.error().text().starts_with("plugin response JSON: "));
        }
    }
    // The mutations must leave some replies readable, or the loop tests little.
    EXPECT_GT(values, 200u);
}

TEST(Robustness, RandomBytesGiveAValueOrAnError) {
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // This counts draws, not bytes: a piece such as "1e999" adds five bytes in one draw, so
        // the text can exceed 63 bytes.
        const std::size_t length = rng() % 64;
        for (std::size_t j = 0; j < length; ++j) {
            text += rng() % 3 == 0 ? std::string(kPieces[rng() % std::size(kPieces)])
                                   : std::string(1, static_cast<char>(rng()));
        }
        const auto reply = parse_response(text);
        EXPECT_TRUE(reply || reply.error().kind == PluginProtocolError::Kind::ResponseJson);
        const auto manifest = parse_manifest(text);
        EXPECT_TRUE(manifest || !manifest.error().text().empty());
    }
}

TEST(Robustness, MutatedManifestsGiveAValueOrAnErrorAndWriteBack) {
    std::mt19937 rng(5);
    std::size_t values = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = mutate(kManifestSeeds[i % std::size(kManifestSeeds)], rng);
        const auto m = parse_manifest(text);
        if (!m) {
            EXPECT_FALSE(m.error().text().empty());
            continue;
        }
        ++values;
        // Whatever reads also writes, unless a default holds a null.
        if (auto written = write_manifest(*m)) {
            // Only readability is checked here, not that the second manifest equals the first. A
            // refused write is passed over without failing the test.
            EXPECT_TRUE(parse_manifest(*written)) << *written;
        }
    }
    EXPECT_GT(values, 40u);
}

TEST(Robustness, DeepNestingEverywhere) {
    // None of these inputs closes its brackets, so none can be valid. In the run of '{' the second
    // brace stands where a key belongs, which is why two messages are accepted below.
    for (const std::string& text : {std::string(100000, '{'), std::string(100000, '['),
                                    "{\"a\":" + std::string(100000, '['), std::string(50000, '[') + "1"}) {
        const auto r = parse_response(text);
        // ASSERT leaves the test at once, because calling error() on a result that holds a value
        // is undefined.
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().find("recursion limit exceeded") != std::string::npos ||
                    r.error().text().find("key must be a string") != std::string::npos)
            << r.error().text();
    }
    const auto m = parse_manifest("a = " + std::string(100000, '['));
    EXPECT_FALSE(m);
}

} // namespace
} // namespace plugin_protocol
