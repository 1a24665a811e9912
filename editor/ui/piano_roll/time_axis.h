// The roll's time axis: x is linear in wall-clock time, not in ticks. A tick
// t maps to its nominal tick N(t) = seconds(t) x ppq x 2, the tick it would
// have at a constant 120 beats per minute, and x(t) = grid left + zoom x N(t)
// - scroll x, computed in double and rounded to float at the end. Phone times
// (signed counts of 100 ns) map through the tick at their time.
#pragma once

#include "editor/score/score_document.h"

#include <cstdint>
#include <span>
#include <vector>

namespace editor::ui {

struct TimeAxis {
    std::uint32_t ppq = 480;
    std::span<const score::TempoPoint> tempo; // normalised
    float grid_left = 0;
    float scroll_x = 0;
    float zoom = 1;

    // The axis of `document`, whose tempo map is used as it stands when it is
    // normalised; otherwise it is normalised into `scratch` (which must
    // outlive the axis).
    static TimeAxis of(const score::ScoreDocument& document, float grid_left, float scroll_x, float zoom,
                       std::vector<score::TempoPoint>& scratch);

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

// The tick under x on the axis of `document` whose grid starts at `left`,
// without building an axis (used by the visibility bisections).
double document_tick_at_x(const score::ScoreDocument& document, float left, float scroll_x, float zoom,
                          float x);

// Seconds at a tick through the document's tempo map, without allocating
// when the map is normalised.
double document_seconds_at_tick(const score::ScoreDocument& document, double tick);

} // namespace editor::ui
