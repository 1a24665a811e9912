// The pitch-influence step: applies a language package's pitch-influence
// policy to the predicted F0 of a structured score.
//
// Over each run of frames that belong to one anchor phone, the step pulls the
// F0 toward the phone's score note (scaled by the policy's compression) and
// adds the contour of the phone's tone, both scaled by the amount and by an
// attack, plateau and release envelope, and limited to 120 cents. Plain label
// scores (no rows or no note frames) pass through unchanged.
#pragma once

#include "engine/hooks/hook.h"

#include "language_protocol/pitch_influence.h"

#include <vector>

namespace engine::hooks {

class PitchInfluencePlugin final : public Plugin {
public:
    // `policy` must be valid and `amount` in (epsilon, 1]: PluginRuntime's
    // resolution checks both.
    PitchInfluencePlugin(language_protocol::PitchInfluencePolicy policy, float amount)
        : policy_(std::move(policy)), amount_(amount) {}

    std::string_view id() const override { return "vendor-pitch-influence"; }
    std::int32_t order() const override { return 20; }
    // "policy={id}@{version} amount={amount, three decimals}"
    std::string configuration() const override;
    // "amount" (the amount as a 64-bit float), "policyId", "policyVersion".
    CacheConfig cache_config() const override;
    // Returns the number of frames whose value changed (by bit pattern).
    std::expected<std::size_t, Error> post_pitch(const PostPitchInputs& inputs,
                                                 std::span<float> f0) const override;

    const language_protocol::PitchInfluencePolicy& policy() const { return policy_; }
    float amount() const { return amount_; }

private:
    language_protocol::PitchInfluencePolicy policy_;
    float amount_;
};

namespace pitch_influence {

// The score F0 of each of `frames` frames: `frame_score_f0` when present
// (which must then have one value per frame), else `score_f0` looked up
// through every alignment entry (which must all name a score entry).
std::expected<std::vector<float>, Error> frame_score_f0(const PostPitchInputs& inputs, std::size_t frames);

} // namespace pitch_influence

} // namespace engine::hooks
