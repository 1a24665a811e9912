/*
 * Converts between pointer pixels and score positions, and builds seek docking on top of these
 * conversions. Horizontal positions go through the document's tempo map, while rows depend only on
 * the scroll offset and the row height. A seek takes the raw tick at x, clamps it to the seek
 * limit, then compares grid and note-edge candidates within a pixel distance that is turned into
 * ticks at the local tempo.
 */
#include "editor/ui/piano_roll/interaction_geometry.h"

#include "base/numeric.h"
#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/time_axis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace editor::ui {

namespace {

double raw_tick_at_x(const score::ScoreDocument& document, float x, float grid_left, float scroll_x,
                     float zoom) {
    return document_tick_at_x(document, grid_left, scroll_x, zoom, x);
}

} // namespace

std::uint32_t x_to_tick(const score::ScoreDocument& document, float x, float grid_left, float scroll_x,
                        float zoom) {
    // Written as a negated comparison so that a NaN zoom also gives 0.
    if (!(zoom > 0)) {
        return 0;
    }
    return base::saturating_cast<std::uint32_t>(
        std::floor(raw_tick_at_x(document, x, grid_left, scroll_x, zoom)));
}

float document_x_of_tick(const score::ScoreDocument& document, double tick, float grid_left, float scroll_x,
                         float zoom) {
    // 120 beats per minute are 2 beats per second, so seconds x ppq x 2 counts ticks at that
    // tempo: 1 second at 480 ppq is 960, or 480 pixels at zoom 0.5. The sum stays in double until
    // the scroll is subtracted, which keeps precision far into a long score.
    const double nominal = document_seconds_at_tick(document, tick) * static_cast<double>(document.ppq) * 2.0;
    return static_cast<float>(static_cast<double>(grid_left) + static_cast<double>(zoom) * nominal -
                              static_cast<double>(scroll_x));
}

std::uint32_t round_to_grid(std::uint32_t t, std::uint32_t g) {
    g = std::max<std::uint32_t>(g, 1);
    // With g = 240, t = 119 gives 239 and falls to 0, while t = 120 gives 240 and stays. A t near
    // the 32-bit maximum comes back near 0.
    const std::uint32_t u = t + g / 2; // wraps past the top, as the grid rule has it
    return u - u % g;
}

std::int32_t row_of_y(float y, float grid_top, float scroll_y) {
    return base::saturating_cast<std::int32_t>(std::floor((y - grid_top + scroll_y) / kRowHeight));
}

std::uint8_t pitch_of_row(std::int32_t row) {
    // Widened to 64 bits because row_of_y can saturate, and subtracting the lowest 32-bit row
    // would overflow.
    const std::int64_t pitch = static_cast<std::int64_t>(kTopPitch) - row;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(pitch, kBottomPitch, kTopPitch));
}

double tempo_in_force(const score::ScoreDocument& document, std::uint32_t tick) {
    const std::vector<score::TempoPoint>& map = document.tempo_map;
    if (map.empty()) {
        return 120.0;
    }
    const score::TempoPoint* found = nullptr;
    for (const score::TempoPoint& point : map) {
        if (point.tick <= tick) {
            // No early exit: the last match in stored order wins, so of two points at the same
            // tick the later one counts.
            found = &point;
        }
    }
    const double bpm = found != nullptr ? found->bpm : map.front().bpm;
    return std::isfinite(bpm) && bpm > 0 ? bpm : 120.0;
}

double seek_limit(const score::ScoreDocument& document) {
    std::uint32_t last_end = 0;
    for (const score::Note& note : document.notes) {
        last_end = std::max(last_end, note.end_tick);
    }
    return seek_limit(document, last_end);
}

double seek_limit(const score::ScoreDocument& document, std::uint32_t last_end_tick) {
    return std::max(static_cast<double>(last_end_tick), 16.0 * static_cast<double>(document.ppq));
}

double seek_tick_at(const score::ScoreDocument& document, score::Quantize quantize,
                    settings::SeekDockMode dock, float x, float grid_left, float scroll_x, float zoom,
                    float dock_px) {
    using settings::SeekDockMode;
    const double raw = zoom > 0 ? raw_tick_at_x(document, x, grid_left, scroll_x, zoom) : 0.0;
    const double tempo = tempo_in_force(document, base::saturating_cast<std::uint32_t>(std::floor(raw)));
    const double limit = seek_limit(document);
    // The argument order matters: std::max returns its first argument when the comparison fails,
    // so a NaN raw tick becomes 0.
    const double clamped = std::min(limit, std::max(0.0, raw));
    if (dock == SeekDockMode::Free) {
        return clamped;
    }
    // Pixels per tick at this tempo. At zoom 0.1 and 60 beats per minute a tick is 0.2 pixels
    // wide, so a dock_px of 8 reaches 40 ticks.
    const double scale = static_cast<double>(zoom) * 120.0 / tempo;
    if (!(scale > 0)) {
        return clamped;
    }
    const double reach = std::max(static_cast<double>(dock_px), 0.0) / scale;
    constexpr double kNone = std::numeric_limits<double>::infinity();
    double best = clamped;
    double best_distance = kNone;
    if (dock == SeekDockMode::Grid || dock == SeekDockMode::GridAndNotes) {
        const double g = static_cast<double>(grid_step(document.ppq, quantize));
        // Clamped again after rounding, because the nearest line can lie past the limit: with g =
        // 480 and a limit of 7950, 7945 rounds to 8160 and is brought back to 7950.
        const double snapped = std::min(limit, std::max(0.0, base::round_half_away(clamped / g) * g));
        const double distance = std::abs(snapped - clamped);
        if (distance <= reach && std::isfinite(distance)) {
            best = snapped;
            best_distance = distance;
        }
        if (dock == SeekDockMode::Grid) {
            return best;
        }
    }
    for (const score::Note& note : document.notes) {
        if (note.channel != document.active_channel) {
            continue;
        }
        for (const std::uint32_t edge : {note.start_tick, note.end_tick}) {
            const double c = std::min(limit, static_cast<double>(edge));
            const double d = std::abs(c - clamped);
            // The strict comparison leaves a tie with the grid line, or with an edge met earlier,
            // as it was.
            if (d < best_distance && d <= reach) {
                best = c;
                best_distance = d;
            }
        }
    }
    return best_distance == kNone ? clamped : best;
}

} // namespace editor::ui
