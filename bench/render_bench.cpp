// A whole render of a three-minute song on the tiny voice (200 sung phrases,
// 18,000 frames), against the runtime's own runs of the same phrases: the
// difference is the engine's share around the models (inputs, tracks, the
// post-pitch chain, edge shaping, retiming), of which the first touch of the
// complete tracks' fresh pages is measured on its own. Peak memory is
// reported beside the size of the complete tracks (goal: growth at most twice
// the tracks).
// Needs QUILLSTONE_ORT_LIB naming the runtime library; runs from the checkout.
#include "engine/onnx/model_set.h"
#include "engine/onnx/phrase_tensors.h"
#include "engine/onnx/runtime.h"
#include "engine/onnx/zephyron.h"
#include "engine/score/frames.h"
#include "engine/score/label_text.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace engine::onnx;

constexpr std::size_t kPhrases = 200;
constexpr std::size_t kRenderFrames = 18'000;

// Run from the checkout's root, as scripts/run-benchmarks.sh does.
std::filesystem::path render_voice_dir() {
    return "engine/onnx/tests/data/voice";
}

// Per phrase: a 0.2 s pause, then A4 and E5 for 0.35 s each.
std::string song_text() {
    std::string text;
    std::int64_t t = 0;
    auto label = [&](std::int64_t length, std::string_view phone, std::string_view note) {
        fmt::format_to(std::back_inserter(text), "{} {} xx^xx-{}+xx=xx/A:xx/E:{}]\n", t, t + length, phone,
                       note);
        t += length;
    };
    for (std::size_t i = 0; i < kPhrases; ++i) {
        label(2'000'000, "pau", "xx");
        label(3'500'000, "a", "A4");
        label(3'500'000, "a", "E5");
    }
    return text;
}

double max_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The model runs of one sung phrase, with inputs built once.
struct PhraseRuns {
    TimingInputs timing;
    AcousticInputs acoustic;
    std::size_t phonemes = 0;
    std::size_t frames = 0;
    std::vector<float> f0;
    std::vector<float> mel;
};

struct Song {
    std::optional<Zephyron> zephyron;
    std::optional<engine::score::Score> score;
    std::vector<PhraseRuns> runs;
    double rss_after_load_mib = 0;
    bool ready = false;

    Song() {
        auto resolved = resolve_runtime(std::nullopt, studio_protocol::InferenceProvider::Cpu);
        if (!resolved || !initialize_runtime(resolved->path)) {
            return;
        }
        auto set = ModelSet::load(render_voice_dir(), LoadOptions{});
        auto labels = engine::score::read_label_text(song_text(), "song.lab");
        if (!set || !labels) {
            return;
        }
        zephyron.emplace(Zephyron{std::move(*set)});
        score = engine::score::Score::from_plain_labels(std::move(*labels));
        rss_after_load_mib = max_rss_mib();

        // One render gives the timed score and tracks whose phrases the
        // runtime-only benchmark runs again.
        auto render = zephyron->render(*score, false);
        if (!render || render->f0.size() != kRenderFrames) {
            return;
        }
        const ModelSet& models = zephyron->models;
        const auto geometry = engine::score::frame_geometry(render->score.acoustic_labels());
        if (!geometry) {
            return;
        }
        const auto untimed = std::span<const engine::score::Label>(score->acoustic_labels());
        const auto timed = std::span<const engine::score::Label>(render->score.acoustic_labels());
        for (const engine::score::Phrase& phrase : render->score.acoustic_phrases()) {
            if (!phrase.voiced) {
                continue;
            }
            const engine::score::PhraseFrames range = engine::score::phrase_frames(*geometry, phrase);
            const std::size_t count = phrase.end - phrase.start;
            auto timing =
                timing_inputs(untimed.subspan(phrase.start, count), models.bottom_key, models.top_key);
            auto acoustic =
                acoustic_inputs(untimed.subspan(phrase.start, count), timed.subspan(phrase.start, count),
                                range.count(), models.bottom_key, models.top_key);
            if (!timing || !acoustic) {
                return;
            }
            runs.push_back(PhraseRuns{
                .timing = std::move(*timing),
                .acoustic = std::move(*acoustic),
                .phonemes = count,
                .frames = range.count(),
                .f0 = std::vector<float>(render->f0.begin() + range.lo, render->f0.begin() + range.hi),
                .mel = std::vector<float>(render->mel.begin() + range.lo * 100,
                                          render->mel.begin() + range.hi * 100),
            });
        }
        ready = runs.size() == kPhrases;
    }
};

Song& song() {
    static Song s;
    return s;
}

void BM_ThreeMinuteRender(benchmark::State& state) {
    Song& s = song();
    if (!s.ready) {
        state.SkipWithError("set QUILLSTONE_ORT_LIB and run from the checkout");
        return;
    }
    for (auto _ : state) {
        auto render = s.zephyron->render(*s.score, false);
        if (!render) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(render->waveform.data());
    }
    constexpr double kTracksMib = kRenderFrames * (1 + 100 + 480) * sizeof(float) / (1024.0 * 1024.0);
    state.counters["tracks_MiB"] = kTracksMib;
    state.counters["rss_after_load_MiB"] = s.rss_after_load_mib;
    state.counters["peak_rss_MiB"] = max_rss_mib();
    state.counters["peak_growth_over_tracks"] = (max_rss_mib() - s.rss_after_load_mib) / kTracksMib;
}
BENCHMARK(BM_ThreeMinuteRender)->Unit(benchmark::kMillisecond);

// The four model runs of every sung phrase on inputs built beforehand.
void BM_ThreeMinuteRuntimeRunsOnly(benchmark::State& state) {
    Song& s = song();
    if (!s.ready) {
        state.SkipWithError("set QUILLSTONE_ORT_LIB and run from the checkout");
        return;
    }
    const ModelSet& models = s.zephyron->models;
    for (auto _ : state) {
        for (const PhraseRuns& p : s.runs) {
            auto timing = ModelSet::run_timing(models.timing->get(), p.timing);
            auto f0 = ModelSet::run_pitch(models.pitch.get(), p.acoustic, p.phonemes, p.frames);
            auto mel =
                ModelSet::run_melspec_session(models.melspec.get(), p.acoustic, p.phonemes, p.frames, p.f0);
            auto wave = ModelSet::run_vocoder(models.vocoder.get(), p.frames, p.mel, p.f0);
            if (!timing || !f0 || !mel || !wave) {
                state.SkipWithError("model run failed");
                return;
            }
            benchmark::DoNotOptimize(wave->data());
        }
    }
}
BENCHMARK(BM_ThreeMinuteRuntimeRunsOnly)->Unit(benchmark::kMillisecond);

// The engine's own share of a render: per iteration, the render's time less
// that of the runtime's runs of the same phrases (goal: at most 100 ms).
void BM_ThreeMinuteRenderOutsideRuntime(benchmark::State& state) {
    Song& s = song();
    if (!s.ready) {
        state.SkipWithError("set QUILLSTONE_ORT_LIB and run from the checkout");
        return;
    }
    const ModelSet& models = s.zephyron->models;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point rendered;
        {
            auto render = s.zephyron->render(*s.score, false);
            rendered = std::chrono::steady_clock::now();
            if (!render) {
                state.SkipWithError("render failed");
                return;
            }
            benchmark::DoNotOptimize(render->waveform.data());
        }
        const auto runs_started = std::chrono::steady_clock::now();
        for (const PhraseRuns& p : s.runs) {
            auto timing = ModelSet::run_timing(models.timing->get(), p.timing);
            auto f0 = ModelSet::run_pitch(models.pitch.get(), p.acoustic, p.phonemes, p.frames);
            auto mel =
                ModelSet::run_melspec_session(models.melspec.get(), p.acoustic, p.phonemes, p.frames, p.f0);
            auto wave = ModelSet::run_vocoder(models.vocoder.get(), p.frames, p.mel, p.f0);
            if (!timing || !f0 || !mel || !wave) {
                state.SkipWithError("model run failed");
                return;
            }
            benchmark::DoNotOptimize(wave->data());
        }
        const std::chrono::duration<double> ours =
            (rendered - started) - (std::chrono::steady_clock::now() - runs_started);
        state.SetIterationTime(std::max(ours.count(), 0.0));
    }
    state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_ThreeMinuteRenderOutsideRuntime)->Unit(benchmark::kMillisecond)->UseManualTime();

// What the render pays for its complete tracks alone: the F0, mel and
// waveform buffers allocated and filled once, as the stages fill them. On
// fresh pages this is first-touch page faults, not copying.
void BM_ThreeMinuteTracksFirstTouch(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<float> f0(kRenderFrames, 0.0f);
        std::vector<float> mel(kRenderFrames * 100, -7.0f);
        std::vector<float> waveform(kRenderFrames * 480, 0.0f);
        benchmark::DoNotOptimize(f0.data());
        benchmark::DoNotOptimize(mel.data());
        benchmark::DoNotOptimize(waveform.data());
    }
}
BENCHMARK(BM_ThreeMinuteTracksFirstTouch)->Unit(benchmark::kMillisecond);

} // namespace
