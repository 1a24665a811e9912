// Script post-pitch runs over a 3-minute F0 track (18,000 frames of 10 ms),
// with two layers of the project's vibrato hook package, which works through
// the native vector kernels (`tslib`). Reported apart: the fixed cost of one
// run's environment (runtime, natives, text encoders, host kernel, guest
// files, both bundles) and a whole run_post_pitch call. Goal: under 30 ms for
// a whole call.
#include "editor/plugins/host/post_pitch_run.h"

#include "base/read_file.h"
#include "editor/plugins/store/plugin_record.h"
#include "test_support/build_paths.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace editor::plugins;

// Keep this a multiple of 30. The last alignment value is 17,999 / 30 = 599 and Track builds
// 18,000 / 30 = 600 labels, so they match; with a remainder, the last frames would point one past
// the final label.
constexpr std::size_t kPostPitchFrames = 18'000;

// Returns either two layers or none: when one of the two package files can't be read the vector is
// empty, which both benchmarks test before they index it or start timing.
std::vector<GuestLayer> vibrato_layers() {
    const std::filesystem::path package =
        std::filesystem::path(VELMORA_SOURCE_DIR) / "editor/plugins/host/tests/data/packages/hook-vibrato";
    auto source = base::read_text_file(package / "plugin.iife.js", kEntryFileLimit);
    auto shape = base::read_file(package / "data/shape.json", kGuestFileLimit);
    if (!source || !shape) {
        return {};
    }
    GuestLayer layer;
    layer.package_id = "hook.vibrato";
    layer.source = std::move(*source);
    // The guest file is keyed by its bare name, without the data folder it has on disk. Its text
    // sits behind a shared_ptr to const, so the two copies made below share one string, while each
    // has its own copy of the source.
    layer.files.emplace("shape.json", std::make_shared<const std::string>(std::move(*shape)));
    std::vector<GuestLayer> layers{layer, layer};
    // The copies differ only in this setting, so the same bundle is run at two depths, 50 and then
    // 20.
    layers[0].config["depthCents"] = base::JsonValue{nlohmann::json(50)};
    layers[1].config["depthCents"] = base::JsonValue{nlohmann::json(20)};
    return layers;
}

// 600 syllables of 30 frames: 24 voiced at the note's pitch, 6 unvoiced.
struct Track {
    std::vector<float> f0;
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::vector<plugin_protocol::LabelSummary> labels;
    std::vector<std::optional<std::string>> note_ids;

    Track() {
        // Frame 395 is in syllable 13 at position 5, so it is voiced: hz is 220 * 2^(1/12), about
        // 233.1, and its note id is "n13". Frame 415 is in the same syllable at position 25, so f0
        // is 0 and it has no note id, but score_f0 still holds 233.1 and alignment still says 13.
        for (std::size_t i = 0; i < kPostPitchFrames; ++i) {
            const std::size_t syllable = i / 30;
            const bool voiced = i % 30 < 24;
            const float hz = 220.0f * std::exp2(static_cast<float>(syllable % 12) / 12.0f);
            f0.push_back(voiced ? hz : 0.0f);
            score_f0.push_back(hz);
            alignment.push_back(static_cast<std::int64_t>(syllable));
            note_ids.push_back(voiced ? std::optional<std::string>("n" + std::to_string(syllable))
                                      : std::nullopt);
        }
        for (std::size_t s = 0; s < kPostPitchFrames / 30; ++s) {
            // A syllable is 30 frames of 10 ms, or 300 ms, which is 3,000,000 units of 100 ns.
            // Label 2 therefore runs from 6,000,000 to 9,000,000, and each label starts where the
            // one before it ends.
            const auto start = static_cast<std::int64_t>(s) * 3'000'000;
            labels.push_back({.phone = "a",
                              .note_hz = 220.0f,
                              .start_100ns = start,
                              .end_100ns = start + 3'000'000,
                              .full_context = std::nullopt});
        }
    }
    // Leaves f0 out, because run_post_pitch takes the curve as a separate argument.
    GuestPitchInput input() const {
        return {.score_f0 = score_f0, .alignment = alignment, .labels = labels, .note_ids = note_ids};
    }
};

void BM_ScriptPostPitchSetUp(benchmark::State& state) {
    const auto layers = vibrato_layers();
    if (layers.empty()) {
        state.SkipWithError("hook-vibrato package not found");
        return;
    }
    // These entries point into the layers' own file maps, so layers has to stay alive and
    // unresized for as long as packages is used; it is const and declared first.
    const std::array<GuestPackage, 2> packages{GuestPackage{layers[0].package_id, &layers[0].files},
                                               GuestPackage{layers[1].package_id, &layers[1].files}};
    // The environment is local to the loop body, so tearing it down is timed along with building
    // it. Each bundle is loaded and the result checked, but the hook itself is not called here.
    for (auto _ : state) {
        SetupOptions options;
        options.deadline = kScriptTimeLimit;
        auto environment = set_up_environment(options, packages);
        if (!environment) {
            state.SkipWithError(message(environment.error()).c_str());
            return;
        }
        for (const GuestLayer& layer : layers) {
            auto invoke = load_bundle(*environment, layer.source);
            if (!invoke) {
                state.SkipWithError(message(invoke.error()).c_str());
                return;
            }
        }
    }
}
BENCHMARK(BM_ScriptPostPitchSetUp)->Unit(benchmark::kMillisecond);

void BM_ScriptPostPitchRun(benchmark::State& state) {
    state.counters["goal_ms"] = 30;
    const auto layers = vibrato_layers();
    const Track track;
    if (layers.empty()) {
        state.SkipWithError("hook-vibrato package not found");
        return;
    }
    std::vector<float> f0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts from the same track, whatever the previous run left in f0, and the copy
        // is made while the clock is stopped so that it doesn't count towards the goal.
        f0 = track.f0;
        state.ResumeTiming();
        auto ran = run_post_pitch(layers, track.input(), f0);
        if (!ran) {
            state.SkipWithError(ran.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(f0.data());
    }
    state.counters["frames"] = static_cast<double>(kPostPitchFrames);
}
BENCHMARK(BM_ScriptPostPitchRun)->Unit(benchmark::kMillisecond);

} // namespace
