/*
 * Turns the pixel interval into two time bounds through the document's tempo, then finds the
 * matching events with two binary searches. Both need the events ordered by start and by end.
 */
#include "editor/ui/piano_roll/visible_event_range.h"

#include "editor/ui/piano_roll/time_axis.h"

#include <algorithm>

namespace editor::ui {

std::pair<std::size_t, std::size_t> visible_event_range(std::span<const phoneme::PhoneEvent> events,
                                                        const score::ScoreDocument& document, float left,
                                                        float right, float scroll_x, float zoom,
                                                        float margin) {
    if (events.empty()) {
        return {0, 0};
    }
    // Seconds are scaled to the 100 ns units of the events' times.
    auto bound_at = [&](float x) {
        const double tick = document_tick_at_x(document, left, scroll_x, zoom, x);
        return document_seconds_at_tick(document, tick) * 10'000'000.0;
    };
    const double left_bound = bound_at(left - margin);
    const double right_bound = bound_at(right + margin);
    // For events 0-10, 10-20, 20-30 and 30-40 with bounds 22 and 25, two end by 22, so first is 2
    // and steps back to 1; three start by 25, giving (1, 3).
    std::size_t first =
        static_cast<std::size_t>(std::partition_point(events.begin(), events.end(),
                                                      [&](const phoneme::PhoneEvent& e) {
                                                          return static_cast<double>(e.end) <= left_bound;
                                                      }) -
                                 events.begin());
    if (first > 0) {
        --first; // one extra event on the left
    }
    const std::size_t end =
        static_cast<std::size_t>(std::partition_point(events.begin(), events.end(),
                                                      [&](const phoneme::PhoneEvent& e) {
                                                          return static_cast<double>(e.start) <= right_bound;
                                                      }) -
                                 events.begin());
    // Keeps the range from running backwards, so callers can loop from first to end.
    if (end < first) {
        return {first, first};
    }
    return {first, end};
}

} // namespace editor::ui
