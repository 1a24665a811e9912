/*
 * Converts rendered F0 frames into screen-space lines for the visible part of the roll. The grid's
 * two edges become a frame range by way of seconds, and one walk over it adds voiced frames to the
 * current run. A frame out of pitch range or off the grid, or an unvoiced stretch, closes the run;
 * the stretch is then offered for bridging, which depends on its length, its pitch step and the
 * phone events.
 */
#include "editor/ui/piano_roll/f0_trace.h"

#include "base/numeric.h"
#include "editor/ui/piano_roll/canvas_layout.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {

inline constexpr double kMinFramePeriod = 0.000001;
inline constexpr std::size_t kMaxBridgedFrames = 4; // gaps shorter than this
inline constexpr double kMaxBridgeSemitones = 4.0;

double f0_pitch(float hz) {
    // 440 Hz gives 69 and 220 Hz gives 57. The input must be above 0, so callers test is_voiced_f0
    // first.
    return 12.0 * std::log2(static_cast<double>(hz) / 440.0) + 69.0;
}

bool phone_contains(const phoneme::PhoneEvent& event, std::int64_t t) {
    return event.start <= t && t < event.end;
}

} // namespace

bool is_voiced_f0(float hz) {
    return std::isfinite(hz) && hz >= 40.0f;
}

bool is_voiced_phone(const phoneme::PhoneEvent& event) {
    return event.owner_kind != phoneme::kOwnerGap &&
           (event.role == phoneme::PhoneRole::Anchor || event.role == phoneme::PhoneRole::Tail) &&
           event.label != "br" && event.label != "pau" && event.label != "sil";
}

std::int64_t f0_frame_time(std::size_t frame, double period) {
    return base::saturating_cast<std::int64_t>(
        base::round_half_away(static_cast<double>(frame) * period * 10'000'000.0));
}

std::pair<bool, std::size_t> can_bridge_f0_gap(std::span<const phoneme::PhoneEvent> events, std::size_t frame,
                                               double period) {
    const std::int64_t t = f0_frame_time(frame, period);
    for (std::size_t k = 0; k < events.size(); ++k) {
        if (is_voiced_phone(events[k]) && phone_contains(events[k], t)) {
            return {true, k};
        }
    }
    return {false, events.size()};
}

void trace_f0_curve(const render_data::RenderedF0& f0, std::span<const phoneme::PhoneEvent> events,
                    const TimeAxis& axis, const CanvasLayout& layout, float scroll_y, F0Trace& trace) {
    trace.clear();
    const std::span<const float> values = f0.values;
    const std::size_t count = values.size();
    // A zero, negative or NaN period fails this comparison, so the divisions below get a positive
    // one.
    const double period = f0.frame_period > kMinFramePeriod ? f0.frame_period : kMinFramePeriod;
    const double left_seconds = axis.seconds_at_tick(axis.tick_at_x(layout.grid_left));
    const double right_seconds = axis.seconds_at_tick(axis.tick_at_x(layout.max_x));
    const std::size_t first =
        base::saturating_cast<std::size_t>(std::max(0.0, std::floor(left_seconds / period)));
    // The end is exclusive, hence the extra 1: at 1 s with a 0.25 s period, ceil(4) + 1 = 5 keeps
    // frame 4.
    const std::size_t end = std::min(
        count, base::saturating_cast<std::size_t>(std::max(0.0, std::ceil(right_seconds / period) + 1.0)));

    const auto point_of = [&](std::size_t i) {
        const double x = axis.x_of_tick(axis.tick_at_seconds(static_cast<double>(i) * period));
        return ImVec2(static_cast<float>(x), layout.pitch_y(f0_pitch(values[i]), scroll_y));
    };
    std::size_t run_start = 0;
    const auto flush = [&] {
        // A single point draws no line, so it is dropped, and each entry of run_ends closes at
        // least two points. A second flush in a row changes nothing.
        if (trace.points.size() - run_start >= 2) {
            trace.run_ends.push_back(trace.points.size());
        } else {
            trace.points.resize(run_start);
        }
        run_start = trace.points.size();
    };
    const auto try_bridge = [&](std::size_t a, std::size_t b) {
        // The tests of a and b guard the reads of values[a - 1] and values[b]. A gap that began
        // before the visible range fails here, because values[a - 1] is then unvoiced. Three
        // missing frames may pass, four may not.
        if (a == 0 || b - a >= kMaxBridgedFrames || b >= count || !is_voiced_f0(values[a - 1]) ||
            !is_voiced_f0(values[b]) ||
            !(std::fabs(f0_pitch(values[b]) - f0_pitch(values[a - 1])) <= kMaxBridgeSemitones)) {
            return;
        }
        const auto before = can_bridge_f0_gap(events, a - 1, period);
        const auto inside = can_bridge_f0_gap(events, a, period);
        const auto after = can_bridge_f0_gap(events, b, period);
        // Equal pairs mean the same phone index, so a gap that spans two sung phones stays open.
        if (!before.first || before != inside || before != after) {
            return;
        }
        const ImVec2 q0 = point_of(a - 1);
        const ImVec2 q1 = point_of(b);
        if (std::hypot(q1.x - q0.x, q1.y - q0.y) > 0.5f) {
            trace.bridges.emplace_back(q0, q1);
        }
    };

    std::size_t i = first;
    while (i < end) {
        if (is_voiced_f0(values[i])) {
            const double pitch = f0_pitch(values[i]);
            if (pitch < 35.0 || pitch > 97.0) {
                flush();
            } else {
                const ImVec2 p = point_of(i);
                if (layout.grid_left - 4 <= p.x && p.x <= layout.max_x + 4) {
                    trace.points.push_back(p);
                } else {
                    flush();
                }
            }
            ++i;
            continue;
        }
        const std::size_t a = i;
        flush();
        std::size_t b = a;
        while (b < end && !is_voiced_f0(values[b])) {
            ++b;
        }
        try_bridge(a, b);
        i = b;
    }
    // A run that reaches the end of the range is still open and would otherwise have no entry in
    // run_ends.
    flush();
}

} // namespace editor::ui
