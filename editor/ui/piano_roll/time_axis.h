// The roll's time axis: x is linear in wall-clock time, not in ticks. A tick
// t maps to its nominal tick N(t) = seconds(t) x ppq x 2, the tick it would
// have at a constant 120 beats per minute, and x(t) = grid left + zoom x N(t)
// - scroll x, computed in double and rounded to float at the end. Phone times
// (signed counts of 100 ns) map through the tick at their time.
#pragma once

#include "editor/score/score_document.h"
#include "editor/score/tempo_index.h"

#include <cstdint>
#include <span>
#include <vector>

namespace editor::ui {

struct TimeAxis {
    std::uint32_t ppq = 480;
    const score::TempoIndex* tempo = nullptr; // of the document's map, never null on an axis made by `of`
    float grid_left = 0;
    float scroll_x = 0;
    float zoom = 1;

    // The axis of `document` over `index`, which is refreshed to the
    // document's tempo map (built again only when the map changed) and must
    // outlive the axis.
    static TimeAxis of(const score::ScoreDocument& document, float grid_left, float scroll_x, float zoom,
                       score::TempoIndex& index);

    double seconds_at_tick(double tick) const;
    double tick_at_seconds(double seconds) const;
    // N(t): ticks at 120 beats per minute.
    double nominal(double tick) const;
    float x_of_tick(double tick) const;
    // The inverse, clamped at tick 0; 0 when the zoom is not positive. A ppq
    // of 0 counts as 1.
    double tick_at_x(float x) const;
    // The tick at a phone time (100 ns units).
    double tick_of_time(std::int64_t time_100ns) const;
    float x_of_time(std::int64_t time_100ns) const { return x_of_tick(tick_of_time(time_100ns)); }
};

// The points of the axis's (normalised) tempo map whose x lies in [left,
// right], found by bisection: x never falls as the tick grows. Under a zoom
// that is negative or not a number, all of them.
std::span<const score::TempoPoint> tempo_points_between(const TimeAxis& axis, float left, float right);

// The tick under x on the axis of `document` whose grid starts at `left`,
// without building an axis.
double document_tick_at_x(const score::ScoreDocument& document, float left, float scroll_x, float zoom,
                          float x);

// Seconds at a tick through the document's tempo map.
double document_seconds_at_tick(const score::ScoreDocument& document, double tick);

} // namespace editor::ui
