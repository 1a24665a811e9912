/*
 * Converts a score tick to 100 ns time by walking the tempo points in tick order and adding up the
 * time spent under each tempo. Sorting is done on a list of pointers, so the track stays untouched
 * and its tempo map may come unsorted. Time is summed as a double and rounded once at the end.
 */
#include "engine/score/authored_time.h"

#include "base/numeric.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::score {

namespace {

bool usable_tempo(double bpm) {
    return std::isfinite(bpm) && bpm > 0.0;
}

Error bad_tempo() {
    return Error{Error::InvalidTiming{"authored tempo must be positive and finite"}};
}

// 60 seconds a minute times 10,000,000 units a second.
constexpr double kUnitsPerMinute = 600'000'000.0;

} // namespace

std::expected<Ticks, Error> authored_tick_to_100ns(const language_protocol::AuthoredTrack& track,
                                                   std::uint32_t tick) {
    if (track.ppq == 0 || track.tempoMap.empty()) {
        return std::unexpected(Error{Error::InvalidTiming{"authored track requires PPQ and a tempo map"}});
    }
    std::vector<const language_protocol::TempoPoint*> points;
    points.reserve(track.tempoMap.size());
    for (const auto& point : track.tempoMap) {
        points.push_back(&point);
    }
    // Stable, so among points on one tick below the requested one, the last in the map sets the
    // tempo from there on.
    std::stable_sort(points.begin(), points.end(), [](auto* a, auto* b) { return a->tick < b->tick; });

    const double ppq = track.ppq;
    double bpm = points.front()->bpm;
    if (!usable_tempo(bpm)) {
        return std::unexpected(bad_tempo());
    }
    std::uint32_t previous_tick = 0; // the first tempo applies from tick 0
    double time = 0.0;
    // Points at or past the tick are never reached, so `tick - previous_tick` below cannot wrap.
    for (std::size_t i = 1; i < points.size() && points[i]->tick < tick; ++i) {
        if (!usable_tempo(points[i]->bpm)) {
            return std::unexpected(bad_tempo());
        }
        const std::uint32_t delta = points[i]->tick - previous_tick;
        time += static_cast<double>(delta) * kUnitsPerMinute / (bpm * ppq);
        previous_tick = points[i]->tick;
        bpm = points[i]->bpm;
    }
    // At 480 PPQ, with 120 bpm changing to 60 at tick 480, tick 960 gives 5,000,000 + 10,000,000
    // units, or 1.5 s.
    time += static_cast<double>(tick - previous_tick) * kUnitsPerMinute / (bpm * ppq);

    if (!std::isfinite(time) || time < 0.0 || time > 9223372036854775808.0) {
        return std::unexpected(Error{Error::ArithmeticOverflow{"converting authored ticks to 100 ns units"}});
    }
    return base::saturating_cast<Ticks>(base::round_half_away(time));
}

} // namespace engine::score
