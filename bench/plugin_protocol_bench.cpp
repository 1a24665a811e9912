// Plug-in wire records: reading a post-pitch reply of 18,000 F0 values (a
// 3-minute track at 10 ms frames) and writing the plan request of a
// 2,000-note voice. Throughput is reported over the JSON text's bytes.
#include "plugin_protocol/plugin_request.h"
#include "plugin_protocol/plugin_response.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <string>

namespace {

std::string post_pitch_reply() {
    std::string text = R"({"f0":[)";
    for (int i = 0; i < 18000; ++i) {
        // Each run of 30 values opens with four zeros, so the parser meets both bare zeros and
        // long fractions: i = 3 gives 0, i = 4 gives 220 + 30 * sin(0.04), about 221.2. The other
        // values stay between 190 and 250.
        const float hz = i % 30 < 4 ? 0.0f : 220.0f + 30.0f * std::sin(static_cast<float>(i) * 0.01f);
        text += fmt::format("{}{}", i == 0 ? "" : ",", hz);
    }
    text +=
        R"(],"affectedFrames":17000,"diagnostics":[{"severity":"info","code":"PERF_JS","message":"12 ms"}]})";
    return text;
}

plugin_protocol::PluginRequest plan_request() {
    nlohmann::json notes = nlohmann::json::array();
    for (int i = 0; i < 2000; ++i) {
        // A braced list whose entries are all pairs led by a string becomes a JSON object. The
        // notes lie end to end: note 1 starts at tick 480 and lasts 480, up to the start of note
        // 2. Two lyrics in three hold a letter outside ASCII, so the writer meets multi-byte text
        // too.
        notes.push_back({{"id", fmt::format("n{}", i)},
                         {"startTick", i * 480},
                         {"durationTicks", 480},
                         {"midi", 60 + i % 12},
                         {"lyric", i % 3 == 0 ? "xin" : "chào"},
                         {"slur", false},
                         {"velocity", 0.8},
                         {"phonemeOverride", nullptr}});
    }
    nlohmann::json track = {{"id", "voice-1"},
                            {"notes", std::move(notes)},
                            {"tempo", {{{"tick", 0}, {"bpm", 120.0}}}},
                            {"language", "vi"}};
    plugin_protocol::PluginConfig config{{"dialect", base::JsonValue{"north"}},
                                         {"rate", base::JsonValue{1.25}}};
    // The track becomes JSON text here, before any timing, so the timed call receives it as
    // finished text and not as a tree of 2,000 notes.
    return {.op = plugin_protocol::PlanRequest{.config = std::move(config),
                                               .track = base::JsonText{base::to_json_text(track)}}};
}

void BM_ParsePostPitchReply(benchmark::State& state) {
    const std::string text = post_pitch_reply();
    for (auto _ : state) {
        auto reply = plugin_protocol::parse_response(text);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePostPitchReply);

void BM_SerializePlanRequest(benchmark::State& state) {
    const plugin_protocol::PluginRequest request = plan_request();
    // The length is known only from the serialised text, so the loop records it for the throughput
    // figure; the request never changes, so the last length stands for every iteration.
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = plugin_protocol::serialize_request(request);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializePlanRequest);

} // namespace
