/*
 * Converts between ticks, seconds and x positions on a roll whose x is linear in time. Conversions
 * pass through seconds: a tick goes to seconds by the tempo index and then to a nominal tick that
 * zoom and scroll turn into x, and the inverse walks the same path back. The axis borrows its
 * tempo index, so the factory must refresh that index before any conversion is made.
 */
#include "editor/ui/piano_roll/time_axis.h"

#include "editor/score/tempo_map.h"

#include <algorithm>

namespace editor::ui {

TimeAxis TimeAxis::of(const score::ScoreDocument& document, float grid_left, float scroll_x, float zoom,
                      score::TempoIndex& index) {
    TimeAxis axis;
    axis.ppq = document.ppq;
    score::refresh_tempo_index(index, document.ppq, document.tempo_map);
    axis.tempo = &index;
    axis.grid_left = grid_left;
    axis.scroll_x = scroll_x;
    axis.zoom = zoom;
    return axis;
}

double TimeAxis::seconds_at_tick(double tick) const {
    return score::indexed_tick_to_seconds(*tempo, tick);
}

double TimeAxis::tick_at_seconds(double seconds) const {
    return score::indexed_seconds_to_tick(*tempo, seconds);
}

double TimeAxis::nominal(double tick) const {
    // For example, at 480 ticks per beat and 60 beats per minute, tick 480 is at 1 second and
    // gives 1 x 480 x 2 = 960.
    return seconds_at_tick(tick) * static_cast<double>(ppq) * 120.0 / 60.0;
}

float TimeAxis::x_of_tick(double tick) const {
    return static_cast<float>(static_cast<double>(grid_left) + static_cast<double>(zoom) * nominal(tick) -
                              static_cast<double>(scroll_x));
}

double TimeAxis::tick_at_x(float x) const {
    // Written as a negation so that a zoom that is not a number is caught too, before the
    // division.
    if (!(zoom > 0)) {
        return 0.0;
    }
    // With zoom 0.5 and no scroll, 240 pixels into the grid is nominal tick 480, which is 0.5
    // seconds at a ppq of 480.
    const double nominal_tick =
        std::max(0.0, (static_cast<double>(x) - grid_left + static_cast<double>(scroll_x)) / zoom);
    return tick_at_seconds(nominal_tick * 60.0 /
                           (static_cast<double>(std::max<std::uint32_t>(ppq, 1)) * 120.0));
}

double TimeAxis::tick_of_time(std::int64_t time_100ns) const {
    return tick_at_seconds(static_cast<double>(time_100ns) / 10'000'000.0);
}

std::span<const score::TempoPoint> tempo_points_between(const TimeAxis& axis, float left, float right) {
    const std::span<const score::TempoPoint> points = axis.tempo->points;
    if (!(axis.zoom >= 0)) {
        return points;
    }
    // Both searches need x to be non-decreasing over the points, which the zoom test above
    // ensures. The result views the index's own storage, so it must not be kept past a refresh of
    // that index.
    const auto first =
        std::partition_point(points.begin(), points.end(), [&](const score::TempoPoint& point) {
            return axis.x_of_tick(static_cast<double>(point.tick)) < left;
        });
    // Starts at `first`, so the range stays valid even when right is less than left. The negated
    // test keeps a point exactly at `right`.
    const auto end = std::partition_point(first, points.end(), [&](const score::TempoPoint& point) {
        return !(axis.x_of_tick(static_cast<double>(point.tick)) > right);
    });
    return {first, end};
}

double document_tick_at_x(const score::ScoreDocument& document, float left, float scroll_x, float zoom,
                          float x) {
    if (!(zoom > 0)) {
        return 0.0;
    }
    // The same arithmetic as TimeAxis::tick_at_x, so a change to one must be made in the other or
    // the two will disagree about a pointer position.
    const double nominal_tick =
        std::max(0.0, (static_cast<double>(x) - left + static_cast<double>(scroll_x)) / zoom);
    const double seconds =
        nominal_tick * 60.0 / (static_cast<double>(std::max<std::uint32_t>(document.ppq, 1)) * 120.0);
    return score::seconds_to_tick(document.ppq, document.tempo_map, seconds);
}

double document_seconds_at_tick(const score::ScoreDocument& document, double tick) {
    return score::tick_to_seconds(document.ppq, document.tempo_map, tick);
}

} // namespace editor::ui
