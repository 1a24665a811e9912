// Conversion between ticks and wall-clock seconds over a tempo map, and the
// pure edits of a tempo map.
//
// A tempo map is a list of TempoPoint. A normalised map holds at least one
// point, starts at tick 0, has strictly increasing ticks and only finite,
// positive bpm values. Point i governs the ticks from its own tick up to the
// tick of point i + 1; the last point governs everything after it.
//
// None of these functions fails: unusable input falls back to a defined value
// (0.0 for a conversion, 120 bpm for a tempo). The conversions normalise the
// map, so an unnormalised map converts correctly too.
#pragma once

#include "language_protocol/track_components.h"

#include <cstdint>
#include <span>
#include <vector>

namespace editor::score {

using TempoPoint = language_protocol::TempoPoint;

inline constexpr double kDefaultBpm = 120.0;

// The single point (tick 0, 120 bpm).
std::vector<TempoPoint> default_tempo_map();

// Drops points with a bpm that is not finite and positive, sorts stably by
// tick, lets the later of two points at one tick win, and puts (0, 120 bpm) in
// front when the first tick is not 0 (or replaces an empty result by it).
std::vector<TempoPoint> normalize_tempo_map(std::span<const TempoPoint> map);

// Seconds taken by the ticks [from, to) at one tempo.
double tempo_segment_seconds(double from, double to, std::uint32_t ppq, double bpm);

// Seconds at a (fractional) tick. 0.0 for a ppq of 0 and for a tick that is
// not finite or not positive. These two keep the index (tempo_index.h) of
// the map they converted over last, one per thread: a caller that converts
// again and again over one map pays its normalising once, and a bisection
// for each conversion.
double tick_to_seconds(std::uint32_t ppq, std::span<const TempoPoint> map, double tick);

// The (fractional, unrounded) tick at a time in seconds. 0.0 for a ppq of 0
// and for seconds that are not finite or not positive.
double seconds_to_tick(std::uint32_t ppq, std::span<const TempoPoint> map, double seconds);

// Whether the map is already what normalize_tempo_map would make of it.
bool is_normalized_tempo_map(std::span<const TempoPoint> map);

// The two conversions over a map that is known to be normalised: the same
// results, by a walk over the map from tick 0, without an index.
double tick_to_seconds_normalized(std::uint32_t ppq, std::span<const TempoPoint> normalized, double tick);
double seconds_to_tick_normalized(std::uint32_t ppq, std::span<const TempoPoint> normalized, double seconds);

// Sets the bpm of the point at `tick`, or adds one there; a bpm that is not
// finite and positive becomes 120. Returns the normalised result.
std::vector<TempoPoint> upsert_tempo_point(std::span<const TempoPoint> map, std::uint32_t tick, double bpm);

// Drops every point at `tick` and normalises. The point at tick 0 is never
// removed.
std::vector<TempoPoint> remove_tempo_point(std::span<const TempoPoint> map, std::uint32_t tick);

// The bpm at tick 0 of the normalised map.
double tempo_at_tick_zero(std::span<const TempoPoint> map);

} // namespace editor::score
