// The Pitch mode's overlays on the grid: the curve of every visible note's
// pitch expression, and the F0 curve the engine last rendered for the active
// voice over a light veil (or, without one, a two-line status saying why).
#pragma once

#include "editor/score/note.h"
#include "editor/ui/piano_roll/canvas_painting.h"
#include "editor/ui/piano_roll/f0_trace.h"

#include <array>
#include <cstdint>

namespace editor::ui {

inline constexpr std::size_t kExpressionSamples = 13;

// Whether a note's expression draws a curve: it has points, or a vibrato
// whose depth is not negligible.
bool draws_expression_curve(const score::PitchExpression& expression);

// The 13 points of the note's expression curve over the note's span
// [note_start, note_end) in 100 ns: the expression's cents plus the vibrato,
// which waits `delay` seconds and then fades in over `fade_in`.
std::array<ImVec2, kExpressionSamples> expression_curve_points(const score::Note& note,
                                                               std::int64_t note_start, std::int64_t note_end,
                                                               const TimeAxis& axis,
                                                               const CanvasLayout& layout, float scroll_y);

// Both overlays and the status, on the grid painter; only in Pitch mode.
// `trace` is the frame's scratch for the F0 curve.
void paint_pitch_overlays(const RollPaint& paint, F0Trace& trace);

} // namespace editor::ui
