/*
 * Converts between ticks and seconds across tempo changes, and edits tempo maps by copying them.
 * The general conversions reject unusable input, then hand over to an index kept per thread, while
 * the normalized variants walk the points themselves and need no stored state. Each edit ends in
 * the same normalising step, so its result is sorted, starts at tick 0 and holds only usable
 * tempos.
 */
#include "editor/score/tempo_map.h"

#include "editor/score/tempo_index.h"

#include <algorithm>
#include <cmath>

namespace editor::score {

namespace {

bool usable_bpm(double bpm) {
    return std::isfinite(bpm) && bpm > 0.0;
}

// The index of the map this thread converted over last, made again when the
// map or the ppq differ.
const TempoIndex& last_index(std::uint32_t ppq, std::span<const TempoPoint> map) {
    // One index per thread needs no lock. The returned reference is to this shared object, so a
    // later call on the same thread with another map or ppq overwrites what it shows.
    thread_local TempoIndex index;
    refresh_tempo_index(index, ppq, map);
    return index;
}

} // namespace

// The ppq and bpm must not be 0; the callers check the ppq, and normalised points have a positive
// bpm. The index and the walk both use this one formula, which keeps their rounding identical. For
// example, 480 ticks at 480 ppq and 120 bpm take 480 / 480 * 60 / 120 = 0.5 seconds.
double tempo_segment_seconds(double from, double to, std::uint32_t ppq, double bpm) {
    return (to - from) / ppq * 60.0 / bpm;
}

std::vector<TempoPoint> default_tempo_map() {
    return {TempoPoint{.tick = 0, .bpm = kDefaultBpm}};
}

std::vector<TempoPoint> normalize_tempo_map(std::span<const TempoPoint> map) {
    std::vector<TempoPoint> kept;
    kept.reserve(map.size() + 1);
    for (const TempoPoint& point : map) {
        if (usable_bpm(point.bpm)) {
            kept.push_back(point);
        }
    }
    // Stability keeps points at one tick in their given order, which the merge below relies on to
    // let the later one win.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });

    std::vector<TempoPoint> merged;
    merged.reserve(kept.size() + 1);
    for (const TempoPoint& point : kept) {
        if (!merged.empty() && merged.back().tick == point.tick) {
            merged.back().bpm = point.bpm; // the later point at a tick wins
        } else {
            merged.push_back(point);
        }
    }

    // A map of only (960, 140 bpm) becomes (0, 120 bpm), (960, 140 bpm), so that the ticks before
    // 960 have a tempo too.
    if (merged.empty() || merged.front().tick != 0) {
        merged.insert(merged.begin(), TempoPoint{.tick = 0, .bpm = kDefaultBpm});
    }
    return merged;
}

bool is_normalized_tempo_map(std::span<const TempoPoint> map) {
    if (map.empty() || map.front().tick != 0) {
        return false;
    }
    for (std::size_t i = 0; i < map.size(); ++i) {
        // Equal neighbouring ticks fail as well, since normalising would merge them.
        if (!usable_bpm(map[i].bpm) || (i > 0 && map[i - 1].tick >= map[i].tick)) {
            return false;
        }
    }
    return true;
}

double tick_to_seconds(std::uint32_t ppq, std::span<const TempoPoint> map, double tick) {
    if (ppq == 0 || !std::isfinite(tick) || tick <= 0.0) {
        return 0.0;
    }
    return indexed_tick_to_seconds(last_index(ppq, map), tick);
}

double tick_to_seconds_normalized(std::uint32_t ppq, std::span<const TempoPoint> points, double tick) {
    if (ppq == 0 || !std::isfinite(tick) || tick <= 0.0 || points.empty()) {
        return 0.0;
    }

    // The governing point is the last one before the tick; a tick exactly on a
    // point is computed in the segment before it, with the same result.
    std::size_t governing = 0;
    while (governing + 1 < points.size() && points[governing + 1].tick < tick) {
        ++governing;
    }
    double seconds = 0.0;
    for (std::size_t i = 0; i < governing; ++i) {
        seconds += tempo_segment_seconds(points[i].tick, points[i + 1].tick, ppq, points[i].bpm);
    }
    seconds += tempo_segment_seconds(points[governing].tick, tick, ppq, points[governing].bpm);

    if (!std::isfinite(seconds) || seconds < 0.0) {
        return 0.0;
    }
    return seconds;
}

double seconds_to_tick(std::uint32_t ppq, std::span<const TempoPoint> map, double seconds) {
    if (ppq == 0 || !std::isfinite(seconds) || seconds <= 0.0) {
        return 0.0;
    }
    return indexed_seconds_to_tick(last_index(ppq, map), seconds);
}

double seconds_to_tick_normalized(std::uint32_t ppq, std::span<const TempoPoint> points, double seconds) {
    if (ppq == 0 || !std::isfinite(seconds) || seconds <= 0.0 || points.empty()) {
        return 0.0;
    }

    // Walk the segments from tick 0; the governing point is the last one
    // that starts before the requested time.
    std::size_t governing = 0;
    double governing_start = 0.0;
    double start = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        start += tempo_segment_seconds(points[i].tick, points[i + 1].tick, ppq, points[i].bpm);
        // Starts never fall, so once one is not before the requested time, no later one can be.
        if (!(start < seconds)) {
            break;
        }
        governing = i + 1;
        governing_start = start;
    }
    // With the points (0, 120 bpm) and (960, 60 bpm) at 480 ppq, the second point starts at 1.0
    // second, so 2.0 seconds gives 960 + 1.0 * 480 * 60 / 60 = 1440.
    const TempoPoint& point = points[governing];
    return point.tick + (seconds - governing_start) * ppq * point.bpm / 60.0;
}

std::vector<TempoPoint> upsert_tempo_point(std::span<const TempoPoint> map, std::uint32_t tick, double bpm) {
    // Without this fallback, normalising would drop the new point as unusable.
    if (!usable_bpm(bpm)) {
        bpm = kDefaultBpm;
    }
    std::vector<TempoPoint> copy(map.begin(), map.end());
    auto found = std::find_if(copy.begin(), copy.end(), [&](const TempoPoint& p) { return p.tick == tick; });
    if (found != copy.end()) {
        found->bpm = bpm;
    } else {
        copy.push_back(TempoPoint{.tick = tick, .bpm = bpm});
    }
    return normalize_tempo_map(copy);
}

std::vector<TempoPoint> remove_tempo_point(std::span<const TempoPoint> map, std::uint32_t tick) {
    // Dropping the point at tick 0 would make normalising put 120 bpm there, silently changing the
    // opening tempo.
    if (tick == 0) {
        return normalize_tempo_map(map);
    }
    std::vector<TempoPoint> rest;
    rest.reserve(map.size());
    for (const TempoPoint& point : map) {
        if (point.tick != tick) {
            rest.push_back(point);
        }
    }
    return normalize_tempo_map(rest);
}

double tempo_at_tick_zero(std::span<const TempoPoint> map) {
    const double bpm = normalize_tempo_map(map).front().bpm;
    return usable_bpm(bpm) ? bpm : kDefaultBpm;
}

} // namespace editor::score
