// The cache key of the project's stereo mix: every vocal track's stem key and
// mix settings, so that a change of gain, pan, mute or solo makes a new mix
// without rendering a stem again.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace engine::studio {

// One track's part of the mix key.
struct MixKeyTrack {
    std::string_view track_id{};
    std::string_view stem_key{};
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
};

// hash_parts of "mix" and, per track in order, its id, its stem key, its gain
// and pan as their shortest positional text ("1", "0.5", "-0") and its mute
// and solo as "true" or "false".
std::string mix_key(std::span<const MixKeyTrack> tracks);

} // namespace engine::studio
