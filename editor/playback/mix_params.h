// The mixer settings of all audition tracks, replaced as a whole.
#pragma once

#include "editor/playback/track_mix.h"

#include <memory>
#include <vector>

namespace editor::playback {

struct MixParams {
    std::shared_ptr<const std::vector<TrackMix>> tracks = std::make_shared<const std::vector<TrackMix>>();
};

} // namespace editor::playback
