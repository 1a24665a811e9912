#include "engine/hooks/cubic_bezier.h"

#include <algorithm>

namespace engine::hooks {

namespace {

// One coordinate of the curve at parameter t, with control values c1 and c2.
float coordinate(float t, float c1, float c2) {
    const float s = 1.0f - t;
    return 3.0f * s * s * t * c1 + 3.0f * s * t * t * c2 + t * t * t;
}

} // namespace

float bezier_height(float u, float y1, float y2) {
    return std::clamp(coordinate(u, y1, y2), 0.0f, 1.0f);
}

float css_cubic_bezier(float u, const std::array<float, 4>& easing) {
    float lo = 0.0f;
    float hi = 1.0f;
    for (int step = 0; step < 16; ++step) {
        const float mid = (lo + hi) * 0.5f;
        if (coordinate(mid, easing[0], easing[2]) < u) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const float t = (lo + hi) * 0.5f;
    return std::clamp(coordinate(t, easing[1], easing[3]), 0.0f, 1.0f);
}

} // namespace engine::hooks
