// The snapshot the mixing callback mixes from: the loaded buffers at the
// device rate, the audible part of them and the mix that chose it. Never
// changed once published; replaced as a whole.
#pragma once

#include "editor/playback/mix_params.h"
#include "editor/playback/prepared_track.h"
#include "editor/playback/track_buffer.h"

#include <memory>
#include <vector>

namespace editor::playback {

struct SharedAudio {
    std::shared_ptr<const std::vector<TrackBuffer>> buffers =
        std::make_shared<const std::vector<TrackBuffer>>();
    std::shared_ptr<const std::vector<PreparedTrack>> prepared =
        std::make_shared<const std::vector<PreparedTrack>>();
    std::shared_ptr<const MixParams> mix = std::make_shared<const MixParams>();
};

} // namespace editor::playback
