// Authored score ticks to engine time.
#pragma once

#include "engine/error.h"

#include "language_protocol/authored_track.h"

#include <cstdint>
#include <expected>

namespace engine::score {

// A signed count of 100 ns units: the unit of engine rows and labels (not a
// count of score ticks).
using Ticks = std::int64_t;

// The time of an authored tick in 100 ns units, integrating the track's tempo
// map: the first tempo point (by tick) applies from tick 0, each later point
// below the tick changes the tempo from its own tick on. Rounded half away
// from zero.
std::expected<Ticks, Error> authored_tick_to_100ns(const language_protocol::AuthoredTrack& track,
                                                   std::uint32_t tick);

} // namespace engine::score
