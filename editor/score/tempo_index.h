// A tempo map prepared for many conversions: the normalised points and the
// second at which each of them starts, summed once, so that a conversion
// bisects instead of walking the map.
//
// The start seconds are summed segment by segment from tick 0, in the order
// the walk of tick_to_seconds_normalized sums them, so every conversion gives
// that walk's result to the bit. A view that converts many positions a frame
// keeps one index and refreshes it each frame: the refresh compares the map
// with the one the index was made of and builds again only when it changed.
#pragma once

#include "editor/score/tempo_map.h"

#include <cstdint>
#include <span>
#include <vector>

namespace editor::score {

struct TempoIndex {
    std::uint32_t ppq = 0;
    std::vector<TempoPoint> source;    // the map as it was given
    std::vector<TempoPoint> points;    // normalize_tempo_map(source)
    std::vector<double> start_seconds; // start_seconds[i]: seconds at points[i].tick
};

// The index of `map` (normalised first) at `ppq`.
TempoIndex index_tempo_map(std::uint32_t ppq, std::span<const TempoPoint> map);

// Makes `index` the index of `map` at `ppq`, building it again only when the
// ppq or a point differs (bit for bit) from what it was made of; whether it
// was built again. A refresh that builds keeps the lists' memory.
bool refresh_tempo_index(TempoIndex& index, std::uint32_t ppq, std::span<const TempoPoint> map);

// tick_to_seconds and seconds_to_tick over the indexed map: the same results.
double indexed_tick_to_seconds(const TempoIndex& index, double tick);
double indexed_seconds_to_tick(const TempoIndex& index, double seconds);

} // namespace editor::score
