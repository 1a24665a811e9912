// The editor's stem keys of a warm project: 16 voices of 32 notes each, every
// stem rendered once on a copy of the tiny voice, then the keys of all 16
// computed as the audition-cache load and the stem bake ask for them (a
// connection of its own, each definition read, fingerprinted and re-timed).
#include "engine/studio/current_stem_cache_keys.h"
#include "engine/studio/studio_engine.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace engine::studio;

// Times current_stem_cache_keys over a project whose listed tracks each had their stem rendered
// beforehand. WarmProject builds that project in its constructor and records a failed store,
// script or render in failure; warm_project keeps the single instance for the whole process. The
// benchmark checks failure first, then hands over just the store's path and the track ids, so the
// timed call never touches the engine that rendered.
constexpr int kKeyVoices = 16;
constexpr int kKeyNotes = 32;

struct WarmProject {
    test_support::TempDir dir{"stem-keys-bench"};
    // Built from dir, so it must stay declared after it: members are initialized in declaration
    // order.
    fs::path voice = dir / "voice";
    std::vector<std::string> tracks;
    std::string failure;

    WarmProject() {
        ::setenv("QUILLSTONE_ORT_LIB", VELMORA_ORT_LIBRARY, 1);
        ::unsetenv("QUILLSTONE_MODEL_DIR");
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", voice,
                 fs::copy_options::recursive);
        auto store = project_store::ProjectStore::open(dir / "song.velmora");
        if (!store) {
            failure = store.error().message();
            return;
        }
        // The engine is local to the constructor and takes the store over; the timed calls get
        // nothing from either object.
        StudioEngine engine(std::move(*store));
        const engine::output::CancellationToken cancellation;
        const Emit emit = [](const studio_protocol::Event&) -> std::expected<void, engine::ErrorChain> {
            return {};
        };
        // The voice number is also the seed, so voice-1 to voice-16 are generated from seeds 1 to
        // 16.
        for (int v = 1; v <= kKeyVoices; ++v) {
            const std::string track = "voice-" + std::to_string(v);
            auto made = test_support::run({test_support::kPython3,
                                           VELMORA_SOURCE_DIR "/tools/make_track_definition.py", "--notes",
                                           std::to_string(kKeyNotes), "--track-id", track, "--model-path",
                                           voice.string(), "--seed", std::to_string(v)});
            if (made.status != 0 || !engine.store().put_track_definition(track, 1, made.out)) {
                failure = "cannot set up " + track + ": " + made.err;
                return;
            }
            studio_protocol::Request request;
            request.kind = studio_protocol::request::EnsureStage{track, studio_protocol::Stage::Stem};
            if (auto rendered = engine.ensure_stem(request, track, cancellation, emit); !rendered) {
                failure = "render of " + track + " failed: " + rendered.error().message;
                return;
            }
            // Reached after a successful render, so an empty failure implies all 16 ids are
            // present.
            tracks.push_back(track);
        }
    }
};

WarmProject& warm_project() {
    // Built on the first call, before the timed loop, and reused when the library reruns the
    // benchmark with another iteration count.
    static WarmProject warm;
    return warm;
}

void BM_CurrentStemCacheKeys16Voices(benchmark::State& state) {
    WarmProject& p = warm_project();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    for (auto _ : state) {
        auto keys = current_stem_cache_keys(p.dir / "song.velmora", p.tracks);
        if (!keys || keys->size() != p.tracks.size()) {
            state.SkipWithError(keys ? "a voice has no key" : keys.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_CurrentStemCacheKeys16Voices)->Unit(benchmark::kMillisecond);

} // namespace
