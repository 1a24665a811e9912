// A busy indicator the toolkit lacks: three quarters of a circle turning
// once a second, in the style's check-mark colour, in a square item of
// twice the radius. It moves with the toolkit's clock, so it turns only
// while frames are drawn: a caller showing it keeps the window repainting.
//
//   if (busy) { ImGui::SameLine(); spinner(); }
#pragma once

namespace editor::ui::foundation {

// The drawn arc at `seconds` on the toolkit's clock, in radians clockwise
// from the positive x axis (screen y grows downwards): `start` in [0, 2π),
// `end` = `start` + 3π/2.
struct SpinnerArc {
    float start = 0.0f;
    float end = 0.0f;
};
SpinnerArc spinner_arc(double seconds);

// Draws the spinner at the cursor: a `thickness`-point stroke inside a
// 2 × `radius` square item, vertically centred on the current line.
void spinner(float radius = 8.0f, float thickness = 2.0f);

} // namespace editor::ui::foundation
