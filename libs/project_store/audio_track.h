// Audio rows (`audio_track`): rendered voice stems, the stereo mix and
// imported reference audio, each stored as a 16-bit FLAC stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace project_store {

enum class AudioRole {
    Stem,      // "stem": one rendered voice, or the first-run check's waveform
    Mix,       // "mix": the stereo mix of all voices
    Reference, // "reference": imported reference audio
};

// "stem", "mix" or "reference".
std::string_view audio_role_text(AudioRole role);
// The role stored as `text`; none for any other text.
std::optional<AudioRole> audio_role_from_text(std::string_view text);

// The most frames one audio row or one imported reference may hold: an hour
// at 48 kHz. The engine renders an hour at most (its stems and mix are
// 48 kHz), and no reference placed beside a song comes near it. Audio that
// would decode past it is refused before its samples take the memory (four
// bytes a sample: 1.4 GB for an hour of stereo).
inline constexpr std::uint64_t kMaxAudioFrames = std::uint64_t{48000} * 60 * 60;

// One decoded audio row.
struct AudioTrack {
    std::string audio_id;
    std::string track_id;
    AudioRole role = AudioRole::Stem;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;   // samples per channel
    std::string metadata_ron;   // the render stage's cache key, or the reference settings text
    std::vector<float> samples; // interleaved, frames × channels values, full scale ±1.0
};

} // namespace project_store
