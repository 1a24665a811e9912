// The studio's render stages on the project's tiny voice: a stem request of
// a track that is fully cached (the short path: one timing lookup, the keys
// and one audio lookup) at 100, 300, 1,000 and 2,999 notes, whose goal grows
// linearly with the notes: 10 µs a note, at most 3 ms at 300 notes; a mel
// request of that track (every stage before it a hit); and the load time of
// each model section. The test tracks' notes take 1.2 s each
// with their pause: at 3,000 notes (an hour) a stage array of the render
// would pass the store's bound of 36,000,000 values, so 2,999 is the longest.
#include "engine/studio/section_loading.h"
#include "engine/studio/studio_engine.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace engine::studio;

// A project whose track of `notes` notes has been rendered to its stem once,
// on a copy of the tiny voice.
struct RenderedProject {
    test_support::TempDir dir{"studio-stage-bench"};
    fs::path voice = dir / "voice";
    std::unique_ptr<StudioEngine> engine;
    project_store::VocalTrackDefinition definition;
    studio_protocol::Request request;
    engine::output::CancellationToken cancellation;
    Emit emit = [](const studio_protocol::Event&) -> std::expected<void, engine::ErrorChain> { return {}; };
    std::string failure;

    explicit RenderedProject(int notes) {
        ::setenv("QUILLSTONE_ORT_LIB", VELMORA_ORT_LIBRARY, 1);
        ::unsetenv("QUILLSTONE_MODEL_DIR");
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", voice,
                 fs::copy_options::recursive);
        auto made = test_support::run(
            {test_support::kPython3, VELMORA_SOURCE_DIR "/tools/make_track_definition.py", "--notes",
             std::to_string(notes), "--track-id", "voice-1", "--model-path", voice.string(), "--seed", "0"});
        auto store = project_store::ProjectStore::open(dir / "song.velmora");
        if (made.status != 0 || !store || !store->put_track_definition("voice-1", 1, made.out)) {
            failure = "cannot set up the project: " + made.err;
            return;
        }
        definition = project_store::read_track_definition(made.out).value();
        engine = std::make_unique<StudioEngine>(std::move(*store));
        request.kind = studio_protocol::request::EnsureStage{"voice-1", studio_protocol::Stage::Stem};
        if (auto rendered = engine->ensure_stem(request, "voice-1", cancellation, emit); !rendered) {
            failure = "first render failed: " + rendered.error().message;
        }
    }
};

RenderedProject& rendered_project(int notes = 300) {
    static std::map<int, std::unique_ptr<RenderedProject>> rendered;
    auto& project = rendered[notes];
    if (!project) {
        project = std::make_unique<RenderedProject>(notes);
    }
    return *project;
}

void BM_CachedStemShortPath(benchmark::State& state) {
    const auto notes = static_cast<int>(state.range(0));
    RenderedProject& p = rendered_project(notes);
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    std::chrono::steady_clock::duration took{};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto id = p.engine->ensure_stem(p.request, "voice-1", p.cancellation, p.emit);
        took += std::chrono::steady_clock::now() - started;
        if (!id) {
            state.SkipWithError(id.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(id);
    }
    constexpr double kGoalMsPerNote = 0.01;
    state.counters["goal_ms"] = kGoalMsPerNote * notes;
    state.counters["us_per_note"] = std::chrono::duration<double, std::micro>(took).count() /
                                    (static_cast<double>(state.iterations()) * notes);
}
BENCHMARK(BM_CachedStemShortPath)->Arg(100)->Arg(300)->Arg(1000)->Arg(2999)->Unit(benchmark::kMillisecond);

// A mel request of the same fully cached track: the full path, every stage
// from the phone plan to the mel a cache hit, each looked up and reported
// once.
void BM_CachedMelRequest(benchmark::State& state) {
    const auto notes = static_cast<int>(state.range(0));
    RenderedProject& p = rendered_project(notes);
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    studio_protocol::Request request = p.request;
    request.kind = studio_protocol::request::EnsureStage{"voice-1", studio_protocol::Stage::Mel};
    for (auto _ : state) {
        auto id = p.engine->ensure_mel(request, "voice-1", p.cancellation, p.emit);
        if (!id) {
            state.SkipWithError(id.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_CachedMelRequest)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SectionLoad(benchmark::State& state) {
    RenderedProject& p = rendered_project();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    const auto section = static_cast<studio_protocol::ModelSection>(state.range(0));
    state.SetLabel(std::string(section_name(section)));
    for (auto _ : state) {
        auto handle = load_section_handle(p.definition, section);
        if (!handle) {
            state.SkipWithError(handle.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(handle);
    }
}
BENCHMARK(BM_SectionLoad)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
