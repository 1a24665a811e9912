// The stereo mixer over 16 three-minute 48 kHz mono stems, each with its own
// gain and pan (goal: at most 200 ms), and the same stems at 44.1 kHz (the
// interpolating path). Beside it, `sox -m` mixing the same stems from 16-bit
// WAV files: `ratio` is our time over the tool's.
#include "project_store/stereo_mix.h"
#include "project_store/wav.h"
#include "test_support/temp_dir.h"

#include "bench/tool_time.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Measures project_store::mix_stereo on synthetic sine stems held in memory. Both benchmarks go
// through mix_stems, which generates the stems, times the mixing and reports throughput. At 48 kHz
// it goes on to write the same stems as WAV files and run sox on them, giving the tool_ms and
// ratio counters.
constexpr int kTracks = 16;
constexpr double kSeconds = 180.0;

std::vector<std::vector<float>> stems(std::uint32_t rate) {
    std::vector<std::vector<float>> out(kTracks);
    // At 48 kHz this is 180 * 48000 = 8,640,000 frames a stem, about 553 MB of floats for all 16.
    const auto frames = static_cast<std::size_t>(kSeconds * rate);
    for (int t = 0; t < kTracks; ++t) {
        out[t].resize(frames);
        // Phase advance per sample; track t sounds at 110 + 20t Hz, so the stems run from 110 to
        // 410 Hz.
        const double step = 2.0 * 3.141592653589793 * (110.0 + 20.0 * t) / rate;
        for (std::size_t i = 0; i < frames; ++i) {
            out[t][i] = 0.2f * static_cast<float>(std::sin(step * static_cast<double>(i)));
        }
    }
    return out;
}

void mix_stems(benchmark::State& state, std::uint32_t rate) {
    const auto audio = stems(rate);
    std::vector<std::string> ids;
    std::vector<project_store::MixInput> inputs;
    for (int t = 0; t < kTracks; ++t) {
        ids.push_back("voice-" + std::to_string(t));
    }
    for (int t = 0; t < kTracks; ++t) {
        // Over tracks 0 to 15 the gain climbs from 0.5 to 1.25 and the pan from -1 to 0.875.
        inputs.push_back({.track_id = ids[t],
                          .samples = audio[t],
                          .sample_rate = rate,
                          .gain = 0.5f + 0.05f * t,
                          .pan = -1.0f + 0.125f * t,
                          .channels = 1});
    }
    // Timed by hand as well, because the ratio below needs the duration inside this function.
    std::chrono::steady_clock::duration ours{};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto mix = project_store::mix_stereo(inputs, 1.0f);
        ours += std::chrono::steady_clock::now() - started;
        benchmark::DoNotOptimize(mix);
    }
    // An item is one mono input sample: 138,240,000 per iteration at 48 kHz.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTracks *
                            static_cast<std::int64_t>(audio[0].size()));
    if (rate != 48000) {
        return;
    }
    const test_support::TempDir dir("mix-bench");
    std::vector<std::string> command = {"sox", "-m"};
    for (int t = 0; t < kTracks; ++t) {
        const std::string path = (dir.path() / (ids[t] + ".wav")).string();
        if (!project_store::write_pcm_wav(path, audio[t], 1)) {
            state.SkipWithError("cannot write the anchor's WAV files");
            return;
        }
        command.push_back(path);
    }
    command.push_back((dir.path() / "mix.wav").string());
    // The WAV files are written before this call and stay out of its time. The command itself
    // still reads 16 files and writes mix.wav, whereas our side works from memory.
    const double tool = bench::tool_seconds(command);
    const double seconds =
        std::chrono::duration<double>(ours).count() / static_cast<double>(state.iterations());
    state.counters["tool_ms"] = tool * 1e3;
    // Mean time of one mix over the tool's time: 0.15 s against 0.6 s would give 0.25, and below 1
    // our mixer is the faster.
    state.counters["ratio"] = seconds / tool;
}

void BM_MixStereo16Stems48k(benchmark::State& state) {
    mix_stems(state, 48000);
    state.counters["goal_ms"] = 200;
}
BENCHMARK(BM_MixStereo16Stems48k)->Unit(benchmark::kMillisecond);

void BM_MixStereo16Stems44k1(benchmark::State& state) {
    mix_stems(state, 44100);
}
BENCHMARK(BM_MixStereo16Stems44k1)->Unit(benchmark::kMillisecond);

} // namespace
