/*
 * Checks RenderProgress, which tracks a run's status, fraction, time estimate and log, and
 * parse_hook_timing, which reads durations per hook out of log text. The progress tests drive an
 * object through begin, set_progress, push_target, finish and fail, with time taken from a
 * FakeClock that moves only when a test assigns to it. push_target is where the two meet, since
 * timings found in its text end up in hook_timings. The parser is checked against a table and then
 * against a separate Python reading of the same grammar.
 */
#include "editor/shell/render_progress.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace std::chrono_literals;
using editor::shell::parse_hook_timing;
using editor::shell::RenderProgress;
using Pairs = std::vector<std::pair<std::string, double>>;

// A clock the test moves by hand.
struct FakeClock {
    base::MonotonicInstant now = base::MonotonicInstant(1000s);
    // The returned callable holds a pointer to this object and reads now afresh at each call, so
    // the clock must outlive the RenderProgress given it. That is why the tests declare clock
    // before p.
    base::MonotonicNow get() {
        return [this] { return now; };
    }
};

TEST(RenderProgress, StartsIdle) {
    FakeClock clock;
    RenderProgress p(clock.get());
    EXPECT_EQ(p.status, "Idle");
    EXPECT_EQ(p.fraction, 0.0f);
    EXPECT_FALSE(p.busy);
    EXPECT_FALSE(p.indeterminate);
    EXPECT_EQ(p.started, clock.now);
    EXPECT_EQ(p.level_filter, 2);
    EXPECT_TRUE(p.log.empty());
}

// Entries "0" to "399" fill the log exactly and drop nothing. The next one, "400", pushes out the
// oldest, so the front becomes "1" and dropped rises by one.
TEST(RenderProgress, LogKeepsFourHundredEntriesAndCountsEvictions) {
    FakeClock clock;
    RenderProgress p(clock.get());
    for (int i = 0; i < 400; ++i) {
        p.push_target(1, std::nullopt, std::to_string(i));
    }
    EXPECT_EQ(p.log.size(), 400u);
    EXPECT_EQ(p.dropped, 0u);
    p.push_target(2, "a::b", "400");
    ASSERT_EQ(p.log.size(), 400u);
    EXPECT_EQ(p.dropped, 1u);
    EXPECT_EQ(p.log.front().text, "1");
    EXPECT_EQ(p.log.back().text, "400");
    EXPECT_EQ(p.log.back().detail, "a::b");

    // Starting one below the maximum, the first eviction reaches it and the second must leave it
    // there; a plain increment would wrap round to zero.
    p.dropped = std::numeric_limits<std::uint64_t>::max() - 1;
    p.push_target(0, std::nullopt, "x");
    p.push_target(0, std::nullopt, "y");
    EXPECT_EQ(p.dropped, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(p.log.size(), 400u);
}

// elapsed_ms counts from started, which the constructor sets and begin resets. The first 1500 ms
// are therefore not carried over: 2.00025 s after begin the entry reads 2000.25 ms.
TEST(RenderProgress, EntriesMeasureFromTheLatestBegin) {
    FakeClock clock;
    RenderProgress p(clock.get());
    clock.now += 1500ms;
    p.push_target(1, std::nullopt, "before begin");
    EXPECT_DOUBLE_EQ(p.log.back().elapsed_ms, 1500.0);
    p.begin("run");
    clock.now += 2s + 250us;
    p.push_target(1, std::nullopt, "after");
    EXPECT_DOUBLE_EQ(p.log.back().elapsed_ms, (2.0 + 250000 / 1e9) * 1000.0);
    clock.now = p.started - 5s; // a clock that reads earlier
    p.push_target(1, std::nullopt, "earlier");
    EXPECT_EQ(p.log.back().elapsed_ms, 0.0);
}

// The symbols sit inside the tokens, which makes the order of work visible. Removing them first
// gives the id "pitch" and the value "2ms"; reading first would find a check mark in the id and a
// value that is no number. The space before the last symbol stays, hence the trailing space
// expected in the text.
TEST(RenderProgress, SymbolsLeaveTextAndDetailBeforeHooksAreRead) {
    FakeClock clock;
    RenderProgress p(clock.get());
    p.push_target(1, "quill\xe2\x86\x92stone",
                  "id=pi\xe2\x9c\x93tch elapsed_ms=2\xe2\x80\xa6ms done \xf0\x9f\x8e\xb5");
    EXPECT_EQ(p.log.back().text, "id=pitch elapsed_ms=2ms done ");
    EXPECT_EQ(p.log.back().detail, "quillstone");
    ASSERT_TRUE(p.hook_timings.contains("pitch"));
    EXPECT_EQ(p.hook_timings["pitch"], 2.0);
    p.push_target(1, std::nullopt, "id=pitch elapsed_ms=7");
    EXPECT_EQ(p.hook_timings["pitch"], 7.0); // the later report wins
    EXPECT_EQ(p.hook_timings.size(), 1u);
}

// busy goes with a stored fraction below 1: -0.2 is clamped to 0 and counts as running, 1.5 is
// clamped to 1 and counts as done. NaN passes through the clamp and leaves busy false. The clock
// moves 10 s past begin so that a missing estimate is due to the fraction and not to too little
// time.
TEST(RenderProgress, SetProgressClampsAndDecidesBusy) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float given;
        float fraction;
        bool busy;
    };
    const Case cases[] = {{1.5f, 1.0f, false}, {-0.2f, 0.0f, true}, {1.0f, 1.0f, false},
                          {0.5f, 0.5f, true},  {0.0f, 0.0f, true},  {nan, nan, false}};
    for (const Case& c : cases) {
        FakeClock clock;
        RenderProgress p(clock.get());
        p.begin("run");
        clock.now += 10s;
        p.set_progress(std::nullopt, c.given);
        if (std::isnan(c.fraction)) {
            EXPECT_TRUE(std::isnan(p.fraction));
        } else {
            EXPECT_EQ(p.fraction, c.fraction) << c.given;
        }
        EXPECT_EQ(p.busy, c.busy) << c.given;
        EXPECT_FALSE(p.indeterminate);
        EXPECT_EQ(p.status, "run"); // no status given: unchanged
        EXPECT_EQ(p.eta.has_value(), c.fraction == 0.5f) << c.given;
    }
}

// The estimate is elapsed * (1 - fraction) / fraction: 10 s at 0.25 leaves 10 * 0.75 / 0.25 = 30
// s. It needs at least 250 ms since begin, that bound included, and a fraction above 0.01, that
// bound excluded, as the nextafter case shows with the very next float. A fraction of 1 gives no
// estimate rather than zero.
TEST(RenderProgress, EstimateThresholds) {
    struct Case {
        std::chrono::nanoseconds after_begin;
        float fraction;
        std::optional<std::chrono::nanoseconds> eta;
    };
    const Case cases[] = {
        {10s, 0.5f, 10s},
        {100ms, 0.5f, std::nullopt},
        {250ms, 0.5f, 250ms},
        {249999999ns, 0.5f, std::nullopt},
        {10s, 0.01f, std::nullopt},
        {10s, std::nextafter(0.01f, 1.0f), std::chrono::nanoseconds(989999929219ns)},
        {10s, 0.25f, 30s},
        {3s, 0.999f, std::chrono::nanoseconds(3002964ns)},
        {10s, 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        RenderProgress p(clock.get());
        p.begin("run");
        clock.now += c.after_begin;
        p.set_progress("stage", c.fraction);
        EXPECT_EQ(p.status, "stage");
        if (c.eta) {
            ASSERT_TRUE(p.eta.has_value()) << c.fraction << " after " << c.after_begin.count();
            // Within a nanosecond: the expected figures are rounded by hand.
            EXPECT_LE(std::chrono::abs(*p.eta - *c.eta), 1ns) << p.eta->count();
        } else {
            EXPECT_FALSE(p.eta.has_value()) << c.fraction << " after " << c.after_begin.count();
        }
    }
}

// A fraction that falls back to 0.005 must clear the earlier 10 s estimate instead of leaving it
// on show, and 0.8 must bring one back.
TEST(RenderProgress, EstimateIsRecomputedOnEveryCall) {
    FakeClock clock;
    RenderProgress p(clock.get());
    p.begin("run");
    clock.now += 10s;
    p.set_progress(std::nullopt, 0.5f);
    EXPECT_EQ(p.eta, 10s);
    p.set_progress(std::nullopt, 0.005f);
    EXPECT_FALSE(p.eta.has_value());
    p.set_progress(std::nullopt, 0.8f);
    // With 0.8f the formula comes to about 2499999813.7 ns, so this exact comparison expects
    // rounding to the nearest nanosecond, not truncation.
    EXPECT_EQ(p.eta, 2499999814ns); // 0.8f is a little above 0.8
}

// While debug_override is set, set_progress stores it in place of the reported fraction, and
// finish keeps it instead of going to 1. A finished run can therefore still show 0.3, though busy
// is cleared.
TEST(RenderProgress, DebugOverrideReplacesFractions) {
    FakeClock clock;
    RenderProgress p(clock.get());
    p.debug_override = 0.3f;
    p.begin("run");
    p.set_progress(std::nullopt, 0.9f);
    EXPECT_EQ(p.fraction, 0.3f);
    EXPECT_TRUE(p.busy);
    p.finish("done");
    EXPECT_EQ(p.fraction, 0.3f);
    EXPECT_FALSE(p.busy);
    EXPECT_EQ(p.shown_fraction(), 0.3f);
    p.debug_override = 1.5f; // not clamped by set_progress, clamped by finish
    p.set_progress(std::nullopt, 0.1f);
    EXPECT_EQ(p.fraction, 1.5f);
    EXPECT_FALSE(p.busy);
    p.finish("done");
    EXPECT_EQ(p.fraction, 1.0f);
}

// begin starts a new run but keeps the log and the engine information. fail stops the run where it
// stood, so the fraction remains 0.4, and logs its message at level 3. finish moves the fraction
// to 1 and logs nothing.
TEST(RenderProgress, BeginFinishAndFail) {
    FakeClock clock;
    RenderProgress p(clock.get());
    p.push_target(1, std::nullopt, "kept");
    p.set_engine_info("1.0", {"hooks"});
    clock.now += 5s;
    p.begin("rendering");
    EXPECT_TRUE(p.busy);
    EXPECT_TRUE(p.indeterminate);
    EXPECT_EQ(p.started, clock.now);
    EXPECT_EQ(p.log.size(), 1u);
    EXPECT_EQ(p.engine_version, "1.0");

    clock.now += 1s;
    // After 1 s at 0.4 both thresholds are passed and an estimate of 1.5 s exists, which gives
    // fail something to clear.
    p.set_progress("half", 0.4f);
    ASSERT_TRUE(p.eta.has_value());
    p.fail("engine died");
    EXPECT_EQ(p.fraction, 0.4f);
    EXPECT_FALSE(p.busy);
    EXPECT_FALSE(p.indeterminate);
    EXPECT_FALSE(p.eta.has_value());
    EXPECT_EQ(p.status, "engine died");
    ASSERT_EQ(p.log.size(), 2u);
    EXPECT_EQ(p.log.back().level, 3);
    EXPECT_FALSE(p.log.back().detail.has_value());
    EXPECT_EQ(p.log.back().text, "engine died");

    p.begin("again");
    p.finish("voice stems ready");
    EXPECT_EQ(p.fraction, 1.0f);
    EXPECT_EQ(p.status, "voice stems ready");
    EXPECT_FALSE(p.busy || p.indeterminate || p.eta);
    EXPECT_EQ(p.log.size(), 2u); // finish adds no entry

    p.set_engine_info(std::nullopt, {});
    EXPECT_FALSE(p.engine_version.has_value());
    EXPECT_TRUE(p.engine_capabilities.empty());
}

// Two shapes are read. Shape A takes id= and elapsed_ms= tokens separated by white space, and the
// last usable one of each wins. The chain, read when shape A yields no pair, is split at " -> ";
// each link gives the name before "[" and the number between the comma and "ms)". A malformed link
// is skipped without losing the others.
TEST(ParseHookTiming, Shapes) {
    const double inf = std::numeric_limits<double>::infinity();
    // An empty name is still a name: "id=" and a link that starts with "[" both give "". A number
    // must use up its whole token once quotes and trailing "ms" are gone, so "1.5s" and "0x10"
    // fail, while "1e400" overflows to infinity and is kept.
    const std::vector<std::pair<std::string, Pairs>> cases = {
        {"hook id=pitch elapsed_ms=1.5ms", {{"pitch", 1.5}}},
        {"id=\"pitch\" elapsed_ms='1.5'", {{"pitch", 1.5}}},
        {"id=\"'pitch'\" elapsed_ms=\"'3ms'\"", {{"pitch", 3.0}}},
        {"id='\"pitch\"' elapsed_ms=3", {{"\"pitch\"", 3.0}}}, // quotes go before apostrophes
        {"id=vib elapsed_ms=12msms", {{"vib", 12.0}}},
        {"id=a elapsed_ms=1 id=b elapsed_ms=2", {{"b", 2.0}}},
        {"id= elapsed_ms=4", {{"", 4.0}}},
        {"id=x\u3000elapsed_ms=5\u00a0tail", {{"x", 5.0}}},
        {"id=x elapsed_ms=-inf", {{"x", -inf}}},
        {"id=x elapsed_ms=+2.5e1", {{"x", 25.0}}},
        {"id=x elapsed_ms=1e400", {{"x", inf}}},
        {"id=x elapsed_ms=", {}},
        {"id=x elapsed_ms=+-1", {}},
        {"id=x elapsed_ms=1.5s", {}},
        {"id=x elapsed_ms=nan(1)", {}},
        {"id=x elapsed_ms=0x10", {}},
        {"elapsed_ms=3", {}},
        // Shape A found no pair, so the chain is read.
        {"id=x elapsed_ms=bad -> vib [a] (aff=0, 2ms)", {{"vib", 2.0}}},
        {"vib [x] (aff=0.5, 1.25ms) -> trill [y] (aff=1,3ms)", {{"vib", 1.25}, {"trill", 3.0}}},
        {" [x] (aff=, 7 ms)", {{"", 7.0}}},
        {"a [x] (aff=0 2ms) -> b [y] (aff=0, 4ms)", {{"b", 4.0}}},
        {"a ms) [x] (aff=0, 1 -> b [y] (aff=0, 5ms)", {{"b", 5.0}}},
        {"a [x] (aff=0, one ms) -> b (aff=0, 5ms)", {}},
        {"a [x] (aff=ms)", {}},
        {"nothing here", {}},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(parse_hook_timing(text), want) << text;
    }
    // Kept out of the table because Pairs are compared with ==, which fails when both sides hold
    // NaN.
    const Pairs nan_pair = parse_hook_timing("id=q elapsed_ms=NaN");
    ASSERT_EQ(nan_pair.size(), 1u);
    EXPECT_TRUE(std::isnan(nan_pair[0].second));
}

// An independent reading of the hook-timing grammar.
constexpr const char* kHookOracle = R"PY(
import json, math, re, sys
WS = '\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000'
NUM = re.compile(r'[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|(?i:inf|infinity|nan))\Z')
def num(t):
    return float(t) if NUM.match(t) else None
def trim(t):
    return t.strip(WS)
def parse(text):
    if 'elapsed_ms' in text:
        ident = value = None
        for tok in re.split('[' + WS + ']+', text):
            if len(tok.encode()) >= 3 and tok.startswith('id='):
                ident = tok[3:].strip('"').strip("'")
            elif len(tok.encode()) >= 11 and tok.startswith('elapsed_ms='):
                v = tok[11:].strip('"').strip("'")
                while v.endswith('ms'):
                    v = v[:-2]
                n = num(v)
                if n is not None:
                    value = n
        if ident is not None and value is not None:
            return [[ident, value]]
    out = []
    if '(aff=' in text:
        for piece in text.split(' -> '):
            b, a, m = piece.find('['), piece.find('(aff='), piece.find('ms)')
            if b < 0 or a < 0 or m < 0 or m < a + 5:
                continue
            inner = piece[a + 5:m]
            c = inner.find(',')
            if c < 0:
                continue
            n = num(trim(inner[c + 1:]))
            if n is not None:
                out.append([trim(piece[:b]), n])
    return out
texts = json.load(open(sys.argv[1], encoding='utf-8'))
print(json.dumps([[[k, v if math.isfinite(v) else repr(v)] for k, v in parse(t)] for t in texts]))
)PY";

// Glues fragments together at random, has the Python script parse the results and expects the same
// pairs in the same order. Joining without separators also produces odd tokens such as
// "id=pitchvib".
TEST(ParseHookTiming, AgreesWithAnIndependentReading) {
    const std::vector<std::string> atoms = {"id=",
                                            "id=pitch",
                                            "id=\"v\"",
                                            "id='a b'",
                                            "elapsed_ms=",
                                            "elapsed_ms=1.5",
                                            "elapsed_ms=\"2ms\"",
                                            "elapsed_ms=3msms",
                                            "elapsed_ms=-1e3",
                                            "elapsed_ms=+.5",
                                            "elapsed_ms=5.",
                                            "elapsed_ms=inf",
                                            "elapsed_ms=x",
                                            "elapsed_ms=1e",
                                            "elapsed_ms=--2",
                                            " ",
                                            "\u2003",
                                            "\u00a0",
                                            "\t",
                                            " -> ",
                                            "[",
                                            "]",
                                            "(aff=",
                                            "ms)",
                                            ",",
                                            ", 4.5",
                                            "0.2",
                                            "vib",
                                            " name ",
                                            "(aff=0, 1.5ms)",
                                            "e",
                                            "\xe2\x80\xa8",
                                            "'",
                                            "\""};
    // A fixed seed gives the same texts on each run. The engine's sequence is laid down by the C++
    // standard, and taking plain remainders avoids the standard distributions, whose results may
    // differ between libraries.
    std::mt19937 rng(25);
    nlohmann::json texts = nlohmann::json::array();
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 9);
        for (int k = 0; k < n; ++k) {
            text += atoms[rng() % atoms.size()];
        }
        texts.push_back(text);
    }
    const std::string path = testing::TempDir() + "hook_texts.json";
    {
        // Binary mode writes the UTF-8 bytes unaltered, and closing the file before the script
        // starts ensures that it reads all of them.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string dump = texts.dump();
        std::fwrite(dump.data(), 1, dump.size(), f);
        std::fclose(f);
    }
    const test_support::RunResult r = test_support::run_python(kHookOracle, {path});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json expected = nlohmann::json::parse(r.out);
    ASSERT_EQ(expected.size(), texts.size());
    std::size_t with_pairs = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string text = texts[i].get<std::string>();
        const Pairs got = parse_hook_timing(text);
        ASSERT_EQ(got.size(), expected[i].size()) << text;
        with_pairs += got.empty() ? 0 : 1;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].first, expected[i][k][0].get<std::string>()) << text;
            const nlohmann::json& v = expected[i][k][1];
            // Standard JSON has no infinities or NaN, so the script sends them as the words "inf",
            // "-inf" and "nan"; a word that is neither "nan" nor "inf" is taken as negative
            // infinity.
            if (v.is_string()) {
                const std::string word = v.get<std::string>();
                EXPECT_TRUE(word == "nan" ? std::isnan(got[k].second)
                                          : got[k].second == (word == "inf" ? 1 : -1) *
                                                                 std::numeric_limits<double>::infinity())
                    << text;
            } else {
                EXPECT_EQ(got[k].second, v.get<double>()) << text;
            }
        }
    }
    // Guards against agreement on nothing: if nearly all texts gave no pairs, the comparison above
    // would pass without testing much.
    EXPECT_GT(with_pairs, 50u);
}

} // namespace
