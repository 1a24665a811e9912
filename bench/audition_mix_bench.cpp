// The audition player's hot paths: one mixing callback of 1024 frames over
// 16 stereo tracks (goal: 50 us), and resampling a 3-minute 44.1 kHz stereo
// track to 48 kHz (goal: 60 ms).
#include "editor/playback/output_mix.h"
#include "editor/playback/resample.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace editor::playback;

// `samples` counts floats, not frames: both callers ask for two a frame. The sine runs straight
// through the buffer, so left and right hold neighbouring points of it.
std::shared_ptr<const std::vector<float>> tone(std::size_t samples, float step) {
    auto data = std::make_shared<std::vector<float>>(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        (*data)[i] = 0.5f * std::sin(step * static_cast<float>(i));
    }
    return data;
}

void BM_Callback1024Frames16StereoTracks(benchmark::State& state) {
    state.counters["goal_ms"] = 0.05;
    constexpr std::size_t kFrames = 48000 * 10;
    std::vector<PreparedTrack> tracks;
    // Each track gets its own buffer of 960,000 floats, some 61 MB over the 16, so a block is read
    // from 16 separate places in memory.
    for (std::size_t t = 0; t < 16; ++t) {
        tracks.push_back(PreparedTrack{{MeterSlot::Kind::Voice, t},
                                       tone(2 * kFrames, 0.01f + 0.001f * t),
                                       static_cast<std::int64_t>(t * 10),
                                       0.7f,
                                       0.6f,
                                       2});
    }
    auto audio = std::make_shared<SharedAudio>();
    audio->prepared = std::make_shared<const std::vector<PreparedTrack>>(std::move(tracks));
    StreamState s;
    s.audio = std::make_shared<std::atomic<std::shared_ptr<const SharedAudio>>>(std::move(audio));
    s.meters = std::make_shared<std::atomic<std::shared_ptr<const PeakMeters>>>(make_peak_meters({}));
    s.position = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.playing = std::make_shared<std::atomic<bool>>(true);
    s.total_frames = std::make_shared<std::atomic<std::uint64_t>>(kFrames);
    s.completed_calls = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.device_channels = 2;
    s.was_playing = true;
    std::vector<float> out(1024 * 2);
    std::uint64_t pos = 0;
    for (auto _ : state) {
        // Starts over once a full block no longer fits, so that no block reaches past `kFrames`:
        // 468 blocks fit into 480,000 frames, and then 479,232 + 1024 = 480,256 sends `pos` back
        // to 0.
        if (pos + 1024 > kFrames) {
            pos = 0;
        }
        // Both are set before each call, so the call starts from the block picked here, whatever
        // the previous one left in them.
        s.position->store(pos);
        s.last_advance = pos;
        mix_output(s, std::span(out));
        benchmark::DoNotOptimize(out.data());
        pos += 1024;
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Callback1024Frames16StereoTracks)->Unit(benchmark::kMicrosecond);

void BM_ResampleThreeMinuteStereo44100To48000(benchmark::State& state) {
    state.counters["goal_ms"] = 60;
    // 180 seconds of two floats a frame, 15,876,000 in all, made once outside the timed loop.
    auto input = tone(2 * 44100 * 180, 0.0625f);
    for (auto _ : state) {
        auto out = resample_stereo(*input, 44100, 48000);
        benchmark::DoNotOptimize(out->data());
    }
    // Items are input frames, not floats or output frames.
    state.SetItemsProcessed(state.iterations() * 44100 * 180);
}
BENCHMARK(BM_ResampleThreeMinuteStereo44100To48000)->Unit(benchmark::kMillisecond);

} // namespace
