// The engine's stereo mixer: voice stems at any rate, mono or stereo, placed
// on one 48 kHz stereo timeline with linear-interpolated rate conversion,
// constant-power panning, gain, mute and solo; and the export of a mix as a
// 16-bit stereo WAV file.
//
//     std::vector<MixInput> inputs = {{.track_id = "v1", .samples = stem.samples,
//                                      .sample_rate = stem.sample_rate, .channels = 1}};
//     auto mix = mix_stereo(inputs, 1.0f);
//     if (mix) { export_stereo_wav("song.wav", mix->samples); }
#pragma once

#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace project_store {

// The sample rate of every mix.
inline constexpr std::uint32_t kMixSampleRate = 48000;

// One track's audio and mix settings, borrowed for one mix_stereo call.
struct MixInput {
    std::string_view track_id{};
    std::span<const float> samples{}; // interleaved
    std::int64_t offset_frames = 0;   // start in 48 kHz frames; negative cuts the track's start
    std::uint32_t sample_rate = 0;
    float gain = 1.0f; // linear
    float pan = 0.0f;  // -1 left .. 1 right, clamped
    std::uint16_t channels = 0;
    std::uint8_t kind = 0; // 0 a rendered stem; kind 2 is left out (also of the solo test)
    bool mute = false;
    bool solo = false;
};

struct StereoMix {
    std::vector<float> samples; // interleaved left/right at 48 kHz
    float peak = 0.0f;          // largest absolute sample
    bool clipped = false;       // peak above 1.0
};

// Mixes the inputs that take part (not kind 2, not muted, and soloed when
// any unmuted input is soloed), in list order, then scales by `master_gain`.
// Each input is first checked with validate_audio (the first failing input
// fails the mix). The result is as long as the longest placed input.
std::expected<StereoMix, StoreError> mix_stereo(std::span<const MixInput> inputs, float master_gain);

// Writes interleaved stereo samples as a 16-bit PCM WAV file at 48 kHz
// (write_pcm_wav). An odd sample count is refused before anything is written.
std::expected<void, StoreError> export_stereo_wav(const std::filesystem::path& destination,
                                                  std::span<const float> samples);

} // namespace project_store
