// The editor's side of the engine child's standard error: parsing recorded
// engine log lines (goal: at least 200,000 lines a second on one core) and
// pushing engine lines into a full render log (goal: at least 1,000,000
// pushes a second).
#include "editor/diagnostics/log_line.h"
#include "editor/shell/render_progress.h"
#include "logging/json_line.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace logging;

// A recorded engine log: JSON lines with and without spans, as the engine
// writes them on standard error, and a few plain lines of a library.
std::vector<std::string> recorded_log() {
    std::vector<std::string> lines;
    const Span span{.name = "render",
                    .target = "quillstone::studio",
                    .level = Level::Info,
                    .fields = {Field("track", "voice-0")}};
    const Span* spans[] = {&span};
    for (std::uint64_t i = 0; i < 1000; ++i) {
        const Field fields[] = {{"job", i}, {"stage", "mel"}, {"frames", 480 + i}, {"elapsed_ms", 12.5}};
        const Event event{i % 7 == 0 ? Level::Warn : Level::Info, "quillstone::synthesis",
                          "stage finished \u2713", fields};
        std::string line = format_json_line(
            event, i % 2 ? std::span<const Span* const>(spans) : std::span<const Span* const>(),
            "2026-12-12T10:00:00.123456Z");
        line.pop_back();
        lines.push_back(std::move(line));
        if (i % 50 == 0) {
            lines.push_back("\x1b[33mwarning\x1b[0m: onnxruntime thread pool spinning");
        }
    }
    return lines;
}

void BM_ParseEngineLog(benchmark::State& state) {
    const std::vector<std::string> lines = recorded_log();
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
        bytes += line.size();
    }
    // 200,000 lines a second: the time one pass over the lines may take.
    state.counters["goal_ms"] = static_cast<double>(lines.size()) / 200'000 * 1e3;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            benchmark::DoNotOptimize(editor::diagnostics::parse_child_log(line));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ParseEngineLog);

void BM_PushIntoFullLog(benchmark::State& state) {
    editor::shell::RenderProgress progress;
    // A parsed engine line of 120 bytes.
    const std::string text = "stage finished job=17 elapsed_ms=12.5 frames=497 stage=mel track=voice-0 "
                             "span=render note=42 cached=false pass=2 extra=1";
    const std::string detail = "quillstone::synthesis";
    for (std::size_t i = 0; i < editor::shell::RenderProgress::kLogCapacity; ++i) {
        progress.push_target(1, detail, text);
    }
    state.counters["goal_ms"] = 1e-3; // 1,000,000 pushes a second
    for (auto _ : state) {
        progress.push_target(1, detail, text);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_PushIntoFullLog);

} // namespace
