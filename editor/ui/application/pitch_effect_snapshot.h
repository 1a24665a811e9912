// The pitch effects of a voice as the inspector may change them: its plug-in
// layers and their parameters, the pitch-influence settings and the tone
// weight. Taken before the inspector runs and compared with the edited voice
// afterwards, to tell a pitch-effect edit from an ordinary one.
#pragma once

#include "editor/score/vocal_cast.h"

#include <limits>
#include <optional>
#include <vector>

namespace editor::ui {

// Two weights or amounts closer than this count as equal.
inline constexpr float kCastFloatEpsilon = std::numeric_limits<float>::epsilon();

struct PitchEffectSnapshot {
    bool influence_enabled = false;
    float influence_amount = 0.0f;
    std::optional<language_protocol::PitchInfluencePolicy> influence_policy;
    std::vector<project_store::PluginLayer> layers;
    score::PluginParameters parameters;
    float tone_weight = 0.0f;
};

PitchEffectSnapshot take_pitch_effects(const score::VocalCast& cast);

// True when `after` differs from the snapshot in its layers, parameters,
// influence switch or policy, in its influence amount as a float (a NaN
// differs from everything), or in its tone weight by more than the epsilon.
bool pitch_effects_changed(const PitchEffectSnapshot& before, const score::VocalCast& after);

} // namespace editor::ui
