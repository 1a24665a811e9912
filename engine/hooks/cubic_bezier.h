// The two easing curves of the post-pitch steps, both cubic Bezier curves from
// (0, 0) to (1, 1), computed in 32-bit floats.
#pragma once

#include <array>

namespace engine::hooks {

// The curve's height with `u` taken directly as the curve parameter (the
// control points' x-coordinates play no part):
// 3 (1-u)^2 u y1 + 3 (1-u) u^2 y2 + u^3, clamped to 0..1.
float bezier_height(float u, float y1, float y2);

// CSS-style cubic-bezier(x1, y1, x2, y2) easing at progress `u`: the
// parameter t with X(t) = u is found by 16 bisection steps over 0..1, and the
// result is Y(t) clamped to 0..1. `easing` holds x1, y1, x2, y2.
float css_cubic_bezier(float u, const std::array<float, 4>& easing);

} // namespace engine::hooks
