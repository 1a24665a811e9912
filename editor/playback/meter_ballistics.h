// The meter levels the GUI shows for the 16 voices and the master: a new
// peak above the shown level shows at once, otherwise the level falls by
// e^(-12 dt) per tick. Ticked once per frame, on the GUI thread only.
#pragma once

#include "editor/playback/peak_meters.h"

#include "base/monotonic_clock.h"

#include <array>
#include <optional>

namespace editor::playback {

struct MeterBallistics {
    std::optional<base::MonotonicInstant> last_tick;
    std::array<float, kVoiceChannels> levels{};
    float master = 0.0f;

    // Takes the peaks of `meters` (nullptr: no player) at the monotonic
    // clock's now.
    void tick(const PeakMeters* meters);
    void tick(const PeakMeters* meters, base::MonotonicInstant now);
};

} // namespace editor::playback
