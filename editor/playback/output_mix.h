// The data callback of the audition stream: mixes the audible tracks of the
// current snapshot at the shared play position, cross-fades wherever the
// output would jump (start, stop, seek), raises the peak meters, converts to
// the device's sample type and advances the position. It never allocates,
// locks or blocks; it only loads the published snapshots and the shared
// atomics.
#pragma once

#include "editor/audio_output/output_host.h"
#include "editor/playback/peak_meters.h"
#include "editor/playback/shared_audio.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace editor::playback {

using SharedPosition = std::shared_ptr<std::atomic<std::uint64_t>>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;
using SharedAudioSlot = std::shared_ptr<std::atomic<std::shared_ptr<const SharedAudio>>>;
using SharedMetersSlot = std::shared_ptr<std::atomic<std::shared_ptr<const PeakMeters>>>;

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;
};

inline constexpr std::uint32_t kCrossFadeFrames = 128;

// The callback's own state; the shared parts are the player's.
struct StreamState {
    std::optional<std::uint64_t> last_advance; // the position this callback last stored
    SharedAudioSlot audio;
    SharedPosition position;
    SharedFlag playing;
    SharedPosition total_frames;
    SharedMetersSlot meters;
    std::uint32_t fade_remaining = 0;
    StereoFrame fade_from;
    StereoFrame last_frame;
    std::uint16_t device_channels = 2;
    bool was_playing = false;
    // Calls completed, counted after the call has let its snapshots go: a
    // snapshot replaced when the count was g is no longer read once the
    // count is above g (see the control thread's retirement).
    SharedPosition completed_calls;
};

// One call of the data callback over an interleaved device buffer.
void mix_output(StreamState& state, std::span<float> out);
void mix_output(StreamState& state, std::span<std::int16_t> out);
void mix_output(StreamState& state, std::span<std::uint16_t> out);
void mix_output(StreamState& state, audio_output::SampleBuffer out);

// The device sample of a mixed value: s * 32768 clamped and truncated
// (not-a-number gives 0); the unsigned form has the sign bit flipped.
std::int16_t to_i16_sample(float s);
std::uint16_t to_u16_sample(float s);

// "audio stream error: {text}" and a line feed on standard error.
void report_stream_error(std::string_view text);

// Builds the output stream of `format` whose callback mixes with `state`.
std::expected<std::unique_ptr<audio_output::OutputStream>, std::string>
build_stream(const audio_output::OutputHost& host, const std::string& device, std::uint16_t channels,
             std::uint32_t sample_rate, audio_output::SampleFormat format, StreamState state);

} // namespace editor::playback
