// The messages the GUI thread sends to the playback control thread.
#pragma once

#include "base/monotonic_clock.h"
#include "editor/playback/mix_params.h"
#include "editor/playback/track_buffer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace editor::playback {

namespace command {
struct SetTracks {
    std::vector<TrackBuffer> tracks;
};
struct SetMix {
    std::shared_ptr<const MixParams> mix;
};
struct Play {
    std::uint64_t frame = 0;     // device frames
    base::MonotonicInstant at{}; // when the user pressed play
};
struct Pause {
    std::uint64_t frame = 0;
};
struct Stop {};
struct Seek {
    std::uint64_t frame = 0;
    base::MonotonicInstant at{};
};
struct Shutdown {};
} // namespace command

using PlaybackCommand = std::variant<command::SetTracks, command::SetMix, command::Play, command::Pause,
                                     command::Stop, command::Seek, command::Shutdown>;

} // namespace editor::playback
