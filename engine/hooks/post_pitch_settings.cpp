/*
 * Turns a track definition into the settings a post-pitch chain is resolved from, and reads their
 * expression text into a plan. The reading chooses between clamped values for a render and the
 * stored ones for a cache key. Out-of-range values are not refused here: under CacheKey they pass
 * on unchanged to the resolution.
 */
#include "engine/hooks/post_pitch_settings.h"

#include <algorithm>
#include <cmath>

namespace engine::hooks {

namespace {

float clamped_unit(float value) {
    return std::isnan(value) ? value : std::clamp(value, 0.0f, 1.0f); // NaN stays as it is
}

} // namespace

PostPitchSettings post_pitch_settings(const project_store::VocalTrackDefinition& definition,
                                      PostPitchReading reading) {
    const bool render = reading == PostPitchReading::Render;
    PostPitchSettings settings;
    if (definition.pitch_influence_enabled) {
        settings.pitch_influence_amount =
            render ? clamped_unit(definition.pitch_influence_amount) : definition.pitch_influence_amount;
    }
    settings.pitch_influence_policy = definition.pitch_influence_policy;
    if (!render) {
        // A stored weight of 2.0 stays 2.0 here, where a render would read 1.0.
        settings.vietnamese_tone_weight = definition.vietnamese_tone_weight;
        settings.vietnamese_tone_shape = definition.vietnamese_tone_shape;
    } else if (!definition.pitch_influence_policy) {
        // Without a policy the tone bends are read; with one, the influence
        // hook replaces them, whether it is on or not.
        settings.pitch_influence_amount.reset();
        settings.vietnamese_tone_weight = clamped_unit(definition.vietnamese_tone_weight);
        settings.vietnamese_tone_shape = definition.vietnamese_tone_shape;
    }
    settings.pitch_expression = definition.pitch_expression;
    settings.plugin_parameters = definition.plugin_parameters;
    if (render || definition.plugin_layers_explicit || !definition.plugin_layers.empty()) {
        settings.plugin_layers = definition.plugin_layers;
    } else {
        // The member starts out as a present, empty list, so absence has to be set.
        settings.plugin_layers.reset();
    }
    return settings;
}

std::expected<std::optional<PitchExpressionPlan>, Error>
pitch_expression_plan(const PostPitchSettings& settings) {
    // Success has two forms: an empty optional without text, a plan for a text that reads.
    if (!settings.pitch_expression) {
        return std::nullopt;
    }
    auto plan = PitchExpressionPlan::parse(*settings.pitch_expression);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    return std::move(*plan);
}

} // namespace engine::hooks
