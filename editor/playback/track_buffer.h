// One audition track handed to the player: a rendered voice stem ("voice-N",
// N the 1-based voice channel) or reference audio (any other id). Samples
// are shared and never changed once built: mono, or interleaved frames of
// `channels` samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editor::playback {

struct TrackBuffer {
    std::string id;
    std::shared_ptr<const std::vector<float>> samples;
    // Where the track begins on the play timeline, in device frames; kept
    // as it is when the samples are resampled to the device's rate.
    std::int64_t start_frame = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;
};

} // namespace editor::playback
