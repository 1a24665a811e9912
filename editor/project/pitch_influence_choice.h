// The pitch-influence settings a voice's track definition carries: the
// voice's own policy when it has one, else the language module's, with the
// switch and amount derived from the voice's tone weight.
#pragma once

#include "editor/score/vocal_cast.h"

#include "language_protocol/pitch_influence.h"

#include <optional>

namespace editor::project {

struct PitchInfluenceChoice {
    bool enabled = false;
    float amount = 0.0f;
    std::optional<language_protocol::PitchInfluencePolicy> policy;

    friend bool operator==(const PitchInfluenceChoice&, const PitchInfluenceChoice&) = default;
};

// With a policy of the cast's own: that policy, the cast's switch and its
// amount clamped to 0..1. Without: the module's policy; the switch on when
// the cast's is or |tone weight| > 2^-23; the amount the first of the cast's
// amount, the tone weight (each clamped, when its magnitude exceeds 2^-23),
// the module policy's recommended amount (unclamped), 0.
PitchInfluenceChoice
choose_pitch_influence(const score::VocalCast& cast,
                       const std::optional<language_protocol::PitchInfluencePolicy>& module);

} // namespace editor::project
