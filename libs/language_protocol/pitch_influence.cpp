/*
 * Checks a policy in one pass, from its texts down to its contour points, and stops at the first
 * broken rule. Every failure returns the same error value, so the caller learns that the policy is
 * invalid but not which rule it broke. An empty contour list passes.
 */
#include "language_protocol/pitch_influence.h"

#include "base/white_space.h"

#include <cmath>

namespace language_protocol {

namespace {

// Finite and within [low, high]; a NaN fails every comparison, -0 counts as 0.
bool within(float value, float low, float high) {
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

Validation PitchInfluencePolicy::validate() const {
    const auto invalid = std::unexpected(ValidationError::invalid_pitch_influence_policy());
    if (base::is_blank(id) || base::is_blank(version) || base::is_blank(label)) {
        return invalid;
    }
    if (!within(recommendedAmount, 0.0f, 1.0f) || !within(compression, 0.0f, 1.0f)) {
        return invalid;
    }
    for (float time : {envelope.attackMs, envelope.releaseMs, envelope.plateauMs}) {
        if (!within(time, 0.0f, 2000.0f)) {
            return invalid;
        }
    }
    for (float control : envelope.easing) {
        if (!within(control, 0.0f, 1.0f)) {
            return invalid;
        }
    }
    bool tone_used[6] = {};
    for (const PitchInfluenceContour& contour : contours) {
        // The range test must come first: it keeps a tone of 6 or more from indexing past the six
        // slots.
        if (contour.tone > 5 || tone_used[contour.tone]) {
            return invalid;
        }
        tone_used[contour.tone] = true;
        // The size test also guards front() and back(), which are undefined on an empty vector.
        if (contour.points.size() < 2 || contour.points.front().position != 0.0f ||
            contour.points.back().position != 1.0f) {
            return invalid;
        }
        for (std::size_t i = 0; i < contour.points.size(); ++i) {
            const PitchInfluencePoint& point = contour.points[i];
            if (!within(point.position, 0.0f, 1.0f) || !within(point.value, -1.0f, 1.0f)) {
                return invalid;
            }
            // Equal positions fail too: 0, 0.5, 0.5, 1 is refused at i = 2.
            if (i > 0 && !(point.position > contour.points[i - 1].position)) {
                return invalid;
            }
        }
    }
    return {};
}

} // namespace language_protocol
