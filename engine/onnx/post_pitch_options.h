// The post-pitch options of a track: what its predicted F0 goes through
// before the mel stage (pitch influence, tone, the authored pitch expression,
// the plug-in layers and their parameters). A voice is loaded with them
// (LoadOptions) and carries them to the render (ModelSet, PitchModel), where
// hook_settings (pitch_track.h) points the chain's settings into them.
#pragma once

#include "engine/error.h"
#include "engine/hooks/pitch_expression.h"

#include "language_protocol/pitch_influence.h"
#include "project_store/plugin_layer.h"
#include "project_store/track_definition.h"
#include "project_store/vietnamese_tone_shape.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace engine::onnx {

struct PostPitchOptions {
    std::optional<float> pitch_influence_amount;
    std::optional<language_protocol::PitchInfluencePolicy> pitch_influence_policy;
    std::optional<float> vietnamese_tone_weight;
    project_store::VietnameseToneShape vietnamese_tone_shape;
    std::optional<std::string> pitch_expression; // authored pitch expression, JSON text
    project_store::PluginParameters plugin_parameters;
    std::vector<project_store::PluginLayer> plugin_layers;
};

// The plan of the authored pitch expression, none without one; a text that
// does not read is the plan reader's error.
std::expected<std::optional<hooks::PitchExpressionPlan>, Error>
pitch_expression_plan(const PostPitchOptions& settings);

} // namespace engine::onnx
