#include "editor/score/pitch_expression.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace editor::score {

namespace {

constexpr float kPositionEpsilon = 1.1920929e-7f;

} // namespace

float PitchExpression::cents_at(float position) const {
    if (points.empty()) {
        return 0.0f;
    }
    // NaN stays NaN through the clamp, and then no point qualifies below.
    const float x = std::isnan(position) ? position : std::clamp(position, 0.0f, 1.0f);

    // Previous: greatest position <= x, the last of equals. Next: least
    // position >= x, the first of equals. Compared in IEEE total order; a point
    // at NaN is never chosen.
    const PitchPoint* previous = nullptr;
    const PitchPoint* next = nullptr;
    if (!std::isnan(x)) {
        for (const PitchPoint& p : points) {
            if (std::isnan(p.position)) {
                continue;
            }
            if (std::strong_order(p.position, x) <= 0) {
                if (previous == nullptr || std::strong_order(p.position, previous->position) >= 0) {
                    previous = &p;
                }
            }
            if (std::strong_order(p.position, x) >= 0) {
                if (next == nullptr || std::strong_order(p.position, next->position) < 0) {
                    next = &p;
                }
            }
        }
    }

    if (previous == nullptr && next == nullptr) {
        return 0.0f;
    }
    if (next == nullptr) {
        return previous->cents;
    }
    if (previous == nullptr) {
        return next->cents;
    }
    const float span = next->position - previous->position;
    if (std::fabs(span) > kPositionEpsilon) {
        return previous->cents + (next->cents - previous->cents) * (x - previous->position) / span;
    }
    return previous->cents;
}

} // namespace editor::score
