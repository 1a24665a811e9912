/*
 * Settles a voice's pitch influence in one pass: a policy on the cast ends the matter at once,
 * otherwise the module's policy is joined with values drawn from the cast.
 */
#include "editor/project/pitch_influence_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace editor::project {

namespace {

constexpr float kInfluenceEpsilon = std::numeric_limits<float>::epsilon();

float unit_clamp(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

PitchInfluenceChoice
choose_pitch_influence(const score::VocalCast& cast,
                       const std::optional<language_protocol::PitchInfluencePolicy>& module) {
    if (cast.pitch_influence_policy) {
        return {cast.pitch_influence_enabled, unit_clamp(cast.pitch_influence_amount),
                cast.pitch_influence_policy};
    }
    const bool toned = std::fabs(cast.vietnamese_tone_weight) > kInfluenceEpsilon;
    PitchInfluenceChoice choice;
    choice.policy = module;
    choice.enabled = cast.pitch_influence_enabled || toned;
    // With amount 0 and tone weight 0.6 the result is on at 0.6.
    if (std::fabs(cast.pitch_influence_amount) > kInfluenceEpsilon) {
        choice.amount = unit_clamp(cast.pitch_influence_amount);
    } else if (toned) {
        // A weight of -0.5 passes the magnitude test, so the switch is on, but the clamp makes the
        // amount 0.
        choice.amount = unit_clamp(cast.vietnamese_tone_weight);
    } else if (module) {
        choice.amount = module->recommendedAmount;
    }
    return choice;
}

} // namespace editor::project
