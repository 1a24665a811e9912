// Persistent plug-in contexts: the whole set-up of one (runtime, natives,
// text encoders, host kernel, guest files, a small language bundle) and a
// describe round trip on a warm one, plus the context key over a 256 KiB
// bundle. Goals: set-up at most 20 ms, describe at most 200 microseconds.
#include "editor/plugins/context_cache.h"
#include "editor/plugins/persistent_context.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace editor::plugins;

// The script parses lexicon.json at its top level, before it calls plugin(), so evaluating the
// bundle already reads the guest file, and a missing or malformed file throws there. The folder
// key must stay equal to the id the benchmarks pass, and the file name to the one lexicon() uses.
constexpr const char* kBundle = R"(
    const lexicon = JSON.parse(new TextDecoder().decode(file["lang.vi.bench"]["lexicon.json"]));
    plugin({
        id: "lang.vi.bench", name: "Bench", version: "0.1.0", role: "language",
        parameters: [{key: "showPhoneSplits", label: "Show phone splits", type: "boolean", default: true,
                      cacheScope: "timing_and_later"}],
        plan(track) {
            return {phonePlan: {trackId: track.trackId, phones: track.notes.map((n) => lexicon[n.lyric] || ["a"])}};
        },
        finalize(plan) { return {engineScore: {trackId: plan.trackId, rows: []}}; },
    });)";

// Joins the JSON by hand: 200 entries from "s0" to "s199", each mapped to the phones m and a, with
// the comma written before every entry but the first so that none trails.
GuestFileMap lexicon() {
    std::string json = "{";
    for (int i = 0; i < 200; ++i) {
        if (i > 0) {
            json += ',';
        }
        json += "\"s";
        json += std::to_string(i);
        json += "\":[\"m\",\"a\"]";
    }
    json += "}";
    return {{"lexicon.json", std::make_shared<const std::string>(json)}};
}

void BM_PersistentContextSetUp(benchmark::State& state) {
    state.counters["goal_ms"] = 20;
    const GuestFileMap files = lexicon();
    for (auto _ : state) {
        // The context is a local of the loop body, so its destruction at the end of each iteration
        // is timed along with its creation.
        auto context = PersistentPluginContext::create("lang.vi.bench", kBundle, files);
        if (!context) {
            state.SkipWithError(context.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(context->get());
    }
}
BENCHMARK(BM_PersistentContextSetUp)->Unit(benchmark::kMillisecond);

void BM_DescribeRoundTrip(benchmark::State& state) {
    // In milliseconds like the other goals, although this benchmark reports microseconds: 0.2 ms
    // is 200 microseconds.
    state.counters["goal_ms"] = 0.2;
    // Made once ahead of the loop, so that no set-up cost enters the round trip; every iteration
    // calls the same context.
    auto context = PersistentPluginContext::create("lang.vi.bench", kBundle, lexicon());
    if (!context) {
        state.SkipWithError(context.error().c_str());
        return;
    }
    const std::string request = R"({"op":"describe","protocol":"velmora.plugin/v1"})";
    for (auto _ : state) {
        auto reply = (*context)->invoke(request);
        if (!reply) {
            state.SkipWithError(reply.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(reply->data());
    }
}
BENCHMARK(BM_DescribeRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ContextKey(benchmark::State& state) {
    // Filler of 262,144 bytes that is only handed to the key function, so it need not be valid
    // script.
    const std::string bundle(256 * 1024, 'x');
    const GuestFileMap files = lexicon();
    for (auto _ : state) {
        benchmark::DoNotOptimize(context_key("lang.vi.bench", bundle, files));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bundle.size()));
}
BENCHMARK(BM_ContextKey)->Unit(benchmark::kMicrosecond);

} // namespace
