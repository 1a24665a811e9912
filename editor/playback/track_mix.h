// One track's mixer entry for audition: the linear factors applied to its
// left and right samples, and its mute and solo switches. Matched against
// the audition buffers by id.
#pragma once

#include <string>

namespace editor::playback {

struct TrackMix {
    std::string id;
    float left_gain = 1.0f;
    float right_gain = 1.0f;
    bool mute = false;
    bool solo = false;

    friend bool operator==(const TrackMix&, const TrackMix&) = default;
};

} // namespace editor::playback
