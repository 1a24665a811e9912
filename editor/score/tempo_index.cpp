/*
 * Prepares a tempo map for repeated conversion by storing its normalised points beside the second
 * at which each one starts, then answers each query by bisecting one of those two parallel lists.
 * Building also keeps a raw copy of the map, and a refresh compares against that copy to decide
 * whether to build. The conversions only read the index, so it has to be built or refreshed first;
 * an unbuilt one converts everything to 0.0.
 */
#include "editor/score/tempo_index.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace editor::score {

namespace {

// Compares the bpm by its bits because NaN never equals itself: with a plain comparison, a map
// holding a NaN would be built again at each refresh.
bool same_bits(std::span<const TempoPoint> a, std::span<const TempoPoint> b) {
    return std::ranges::equal(a, b, [](const TempoPoint& x, const TempoPoint& y) {
        return x.tick == y.tick && std::bit_cast<std::uint64_t>(x.bpm) == std::bit_cast<std::uint64_t>(y.bpm);
    });
}

void build(TempoIndex& index, std::uint32_t ppq, std::span<const TempoPoint> map) {
    index.ppq = ppq;
    index.source.assign(map.begin(), map.end());
    index.points = normalize_tempo_map(map);
    index.start_seconds.clear();
    index.start_seconds.reserve(index.points.size());
    double start = 0.0;
    index.start_seconds.push_back(start);
    for (std::size_t i = 0; i + 1 < index.points.size(); ++i) {
        // At 480 ppq, the points (0, 120 bpm) and (960, 60 bpm) give the starts 0.0 and 960 / 480
        // * 60 / 120 = 1.0.
        start +=
            tempo_segment_seconds(index.points[i].tick, index.points[i + 1].tick, ppq, index.points[i].bpm);
        index.start_seconds.push_back(start);
    }
}

} // namespace

TempoIndex index_tempo_map(std::uint32_t ppq, std::span<const TempoPoint> map) {
    TempoIndex index;
    build(index, ppq, map);
    return index;
}

bool refresh_tempo_index(TempoIndex& index, std::uint32_t ppq, std::span<const TempoPoint> map) {
    // Normalising never returns an empty list, so empty points mean the index was never built.
    // Without that test, a new index would pass as up to date for a ppq of 0 and an empty map.
    if (!index.points.empty() && index.ppq == ppq && same_bits(index.source, map)) {
        return false;
    }
    build(index, ppq, map);
    return true;
}

double indexed_tick_to_seconds(const TempoIndex& index, double tick) {
    const std::span<const TempoPoint> points = index.points;
    if (index.ppq == 0 || !std::isfinite(tick) || tick <= 0.0 || points.empty()) {
        return 0.0;
    }
    // The governing point is the last one before the tick; a tick exactly on
    // a point is computed in the segment before it, as the walk does.
    const auto after = std::partition_point(points.begin() + 1, points.end(),
                                            [tick](const TempoPoint& p) { return p.tick < tick; });
    // The search starts at the second point, so this subtraction cannot go below 0.
    const std::size_t governing = static_cast<std::size_t>(after - points.begin()) - 1;
    const double seconds =
        index.start_seconds[governing] +
        tempo_segment_seconds(points[governing].tick, tick, index.ppq, points[governing].bpm);
    if (!std::isfinite(seconds) || seconds < 0.0) {
        return 0.0;
    }
    return seconds;
}

double indexed_seconds_to_tick(const TempoIndex& index, double seconds) {
    const std::span<const TempoPoint> points = index.points;
    if (index.ppq == 0 || !std::isfinite(seconds) || seconds <= 0.0 || points.empty()) {
        return 0.0;
    }
    // The governing point is the last one that starts before the time. The
    // start seconds never fall (every segment lasts zero seconds or more).
    const auto after = std::partition_point(index.start_seconds.begin() + 1, index.start_seconds.end(),
                                            [seconds](double start) { return start < seconds; });
    const std::size_t governing = static_cast<std::size_t>(after - index.start_seconds.begin()) - 1;
    const TempoPoint& point = points[governing];
    return point.tick + (seconds - index.start_seconds[governing]) * index.ppq * point.bpm / 60.0;
}

} // namespace editor::score
