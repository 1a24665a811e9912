/*
 * Draws the curves laid over the pitch grid in Pitch mode. paint_pitch_overlays clips to the grid,
 * draws the expression curves of visible notes, then either the rendered F0 trace or, when no F0
 * is given, a text on the plan's state. Notes are reached from phone events through the id index
 * in the roll state, so that index has to match the document.
 */
#include "editor/ui/piano_roll/pitch_overlays.h"

#include "editor/ui/piano_roll/plan_status_text.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/roll_text.h"
#include "editor/ui/piano_roll/visible_event_range.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace editor::ui {

namespace {

inline constexpr Rgba8 kExpressionCurve = rgb_hex(0xDB2777);
inline constexpr Rgba8 kF0Veil{248, 250, 252, 40};
inline constexpr Rgba8 kF0Curve = rgb_hex(0x3B82F6);
inline constexpr Rgba8 kF0Pending{148, 163, 184, 160};
inline constexpr Rgba8 kBridge = rgb_hex(0xD97706);
inline constexpr float kMinVibratoDepth = 1.1920929e-7f;

void paint_expression_curves(const RollPaint& paint) {
    const PianoRollArgs& args = paint.args;
    const PianoRollState& state = paint.state;
    const CanvasLayout& l = paint.layout;
    const auto [first, end] = visible_event_range(args.phone_events, args.document, l.grid_left, l.max_x,
                                                  state.scroll_x, state.zoom, 4.0f);
    if (first >= end || state.id_index.empty()) {
        return;
    }
    std::optional<std::uint64_t> last_drawn;
    for (std::size_t i = first; i < end; ++i) {
        const phoneme::PhoneEvent& e = args.phone_events[i];
        const std::optional<std::uint64_t> id = phoneme::parse_note_ref(e.note_ref);
        // Neighbouring phones of one note share a curve, so it is drawn once for the run of them.
        if (!id || id == last_drawn) {
            continue;
        }
        const auto found = state.id_index.find(score::NoteId{*id});
        // The index is a cache, so the position it gives is checked against the current note count
        // before use.
        if (found == state.id_index.end() || found->second >= args.document.notes.size()) {
            continue;
        }
        const score::Note& note = args.document.notes[found->second];
        if (!draws_expression_curve(note.pitch_expression)) {
            continue;
        }
        last_drawn = id;
        const auto points =
            expression_curve_points(note, e.note_start, e.note_end, paint.axis, l, state.scroll_y);
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            paint.draw.AddLine(points[k], points[k + 1], packed(kExpressionCurve), 1.5f);
        }
    }
}

void paint_f0_curve(const RollPaint& paint, F0Trace& trace) {
    const PianoRollArgs& args = paint.args;
    const render_data::RenderedF0& f0 = *args.rendered_f0;
    const CanvasLayout& l = paint.layout;
    ImDrawList& draw = paint.draw;
    // The veil goes over the expression curves, which are already painted, and under the trace.
    draw.AddRectFilled(ImVec2(l.grid_left, l.grid_top), ImVec2(l.max_x, l.grid_bottom), packed(kF0Veil));
    trace_f0_curve(f0, args.phone_events, paint.axis, l, paint.state.scroll_y, trace);
    const Rgba8 colour = args.preview_busy ? kF0Pending : kF0Curve;
    const float width = args.preview_busy ? 1.6f : 2.0f;
    std::size_t start = 0;
    // Each entry is one past a run's last point. With ends 4 and 7, lines join points 0 to 3 and 4
    // to 6, and nothing links 3 to 4.
    for (const std::size_t run_end : trace.run_ends) {
        for (std::size_t k = start; k + 1 < run_end; ++k) {
            draw.AddLine(trace.points[k], trace.points[k + 1], packed(colour), width);
        }
        start = run_end;
    }
    for (const auto& [q0, q1] : trace.bridges) {
        const float dx = q1.x - q0.x;
        const float dy = q1.y - q0.y;
        const float length = std::hypot(dx, dy);
        // Dashes of 3 pixels with gaps of 3: a length of 8 gives 0 to 3 and 6 to 8. A length of 0
        // never enters the loop, so nothing is divided by it.
        for (float s = 0; s < length; s += 6) {
            const float e = std::min(s + 3, length);
            draw.AddLine(ImVec2(q0.x + dx * s / length, q0.y + dy * s / length),
                         ImVec2(q0.x + dx * e / length, q0.y + dy * e / length), packed(kBridge), 1.5f);
        }
    }
    if (args.preview_busy) {
        char text[64];
        const auto written =
            fmt::format_to_n(text, sizeof text, "vis - FX pending - {} frames", f0.values.size());
        // written.size is the full length before truncation, so it is capped at the buffer; the
        // text has no terminator and needs an explicit length.
        draw_text(draw, paint.text_font, 11.0f, ImVec2(l.grid_left + 10, l.grid_top + 10),
                  TextAnchor::LeftTop, kBridge, std::string_view(text, std::min(written.size, sizeof text)));
    }
}

void paint_pitch_status(const RollPaint& paint) {
    const CanvasLayout& l = paint.layout;
    char text[64];
    const auto written =
        fmt::format_to_n(text, sizeof text, "Engine pitch {}", plan_status_phrase(paint.args.plan_status));
    draw_text(paint.draw, paint.text_font, 12.0f, ImVec2(l.grid_left + 12, l.grid_top + 16),
              TextAnchor::LeftTop, kLabelGrey, std::string_view(text, std::min(written.size, sizeof text)));
    draw_text(paint.draw, paint.text_font, 10.5f, ImVec2(l.grid_left + 12, l.grid_top + 31),
              TextAnchor::LeftTop, kTextGrey, plan_status_hint(paint.args.plan_status));
}

} // namespace

bool draws_expression_curve(const score::PitchExpression& expression) {
    if (!expression.points.empty()) {
        return true;
    }
    // Depth is compared without its sign, so a negative depth draws as well.
    return expression.vibrato && std::fabs(expression.vibrato->depth_cents) >= kMinVibratoDepth;
}

std::array<ImVec2, kExpressionSamples> expression_curve_points(const score::Note& note,
                                                               std::int64_t note_start, std::int64_t note_end,
                                                               const TimeAxis& axis,
                                                               const CanvasLayout& layout, float scroll_y) {
    // Times are in units of 100 nanoseconds, 15'000'000 being 1.5 seconds. Converting before
    // subtracting avoids integer overflow, and an end before the start counts as no length.
    const double span = std::max(0.0, static_cast<double>(note_end) - static_cast<double>(note_start));
    const score::PitchExpression& expression = note.pitch_expression;
    std::array<ImVec2, kExpressionSamples> points;
    for (std::size_t i = 0; i < kExpressionSamples; ++i) {
        const double p = static_cast<double>(i) / 12.0;
        const double cents = expression.cents_at(static_cast<float>(p));
        double v = 0;
        if (const auto& vib = expression.vibrato) {
            const double t = span * p / 10'000'000.0;
            // The envelope is 0 until the delay, then rises over fade_in to the full depth: with
            // delay 0.2, fade_in 0.4 and depth 50, t 0.4 gives 25 cents. The floor of 0.001 avoids
            // dividing by zero.
            const double envelope =
                std::min(1.0, std::max(0.0, (t - vib->delay) / std::max<double>(vib->fade_in, 0.001))) *
                vib->depth_cents;
            // The phase counts from the note's start, not from the end of the delay.
            v = std::sin(t * vib->rate_hz * 2 * std::numbers::pi) * envelope;
        }
        const double seconds = static_cast<double>(note_start) / 10'000'000.0 + span / 10'000'000.0 * p;
        const float x = axis.x_of_tick(axis.tick_at_seconds(seconds));
        // A hundred cents make one row and higher pitches have smaller y, so 50 cents lift the
        // point by half of kRowHeight.
        const double y =
            (kTopPitch - (note.midi + (cents + v) / 100.0)) * kRowHeight + layout.grid_top - scroll_y + 9;
        points[i] = ImVec2(x, static_cast<float>(y));
    }
    return points;
}

void paint_pitch_overlays(const RollPaint& paint, F0Trace& trace) {
    if (paint.args.mode != EditorMode::Pitch) {
        return;
    }
    const CanvasLayout& l = paint.layout;
    paint.draw.PushClipRect(ImVec2(l.grid_left, l.grid_top), ImVec2(l.max_x, l.grid_bottom), true);
    if (paint.args.document.ppq != 0) {
        paint_expression_curves(paint);
    }
    // The status text does not depend on ppq. F0 that is present but empty draws neither text nor
    // trace.
    if (paint.args.rendered_f0 == nullptr) {
        paint_pitch_status(paint);
    } else if (!paint.args.rendered_f0->values.empty() && paint.args.document.ppq != 0) {
        paint_f0_curve(paint, trace);
    }
    paint.draw.PopClipRect();
}

} // namespace editor::ui
