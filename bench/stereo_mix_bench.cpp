// The stereo mixer over 16 three-minute 48 kHz mono stems, each with its own
// gain and pan, and the same stems at 44.1 kHz (the interpolating path).
#include "project_store/stereo_mix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr double kSeconds = 180.0;

std::vector<std::vector<float>> stems(std::uint32_t rate) {
    std::vector<std::vector<float>> out(kTracks);
    const auto frames = static_cast<std::size_t>(kSeconds * rate);
    for (int t = 0; t < kTracks; ++t) {
        out[t].resize(frames);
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
        inputs.push_back({.track_id = ids[t],
                          .samples = audio[t],
                          .sample_rate = rate,
                          .gain = 0.5f + 0.05f * t,
                          .pan = -1.0f + 0.125f * t,
                          .channels = 1});
    }
    for (auto _ : state) {
        auto mix = project_store::mix_stereo(inputs, 1.0f);
        benchmark::DoNotOptimize(mix);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTracks *
                            static_cast<std::int64_t>(audio[0].size()));
}

void BM_MixStereo16Stems48k(benchmark::State& state) {
    mix_stems(state, 48000);
}
BENCHMARK(BM_MixStereo16Stems48k)->Unit(benchmark::kMillisecond);

void BM_MixStereo16Stems44k1(benchmark::State& state) {
    mix_stems(state, 44100);
}
BENCHMARK(BM_MixStereo16Stems44k1)->Unit(benchmark::kMillisecond);

} // namespace
