// The post-pitch settings of a track: what its predicted F0 goes through
// before the mel stage (pitch influence, Vietnamese tone bends, the authored
// pitch expression, the plug-in layers and their parameters). A voice is
// loaded with them (onnx::LoadOptions), carries them to the render (ModelSet,
// PitchModel), and every chain is resolved from them (chain.h).
//
//     auto settings = post_pitch_settings(definition, PostPitchReading::Render);
//     auto plan = pitch_expression_plan(settings);
//     auto runtime = PluginRuntime::resolve(settings, plan->has_value() ? &**plan : nullptr);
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

namespace engine::hooks {

struct PostPitchSettings {
    // Present: the pitch-influence hook is switched on with this amount.
    std::optional<float> pitch_influence_amount{};
    // Read only while the hook is switched on; absent: no such step.
    std::optional<language_protocol::PitchInfluencePolicy> pitch_influence_policy{};
    // Present: the tone bends are switched on with this weight, and the
    // shape is checked even when the weight is zero.
    std::optional<float> vietnamese_tone_weight{};
    project_store::VietnameseToneShape vietnamese_tone_shape{};
    // The authored pitch expression as JSON text (pitch_expression_plan).
    std::optional<std::string> pitch_expression{};
    // Carried along; no built-in step reads them.
    project_store::PluginParameters plugin_parameters{};
    // Absent: the track names no layers; present (even empty): they were set.
    std::optional<std::vector<project_store::PluginLayer>> plugin_layers =
        std::vector<project_store::PluginLayer>{};

    friend bool operator==(const PostPitchSettings&, const PostPitchSettings&) = default;
};

// How a track definition's settings are read.
enum class PostPitchReading {
    // What a render runs (the studio's stages and sections, the editor's
    // in-process preview): the amount and the weight clamped into 0..1 (NaN
    // kept), the amount only while the hook is on, and a pitch-influence
    // policy in place of the tone bends whether the hook is on or not; the
    // layer list always set.
    Render,
    // What the post-pitch stage's cache key is resolved from: the stored
    // values, the tone bends always read, the amount only while the hook is
    // on, and the layers set only when the definition chose them or lists
    // any.
    CacheKey,
};

PostPitchSettings post_pitch_settings(const project_store::VocalTrackDefinition& definition,
                                      PostPitchReading reading);

// The plan of the settings' pitch expression: none without text; a text that
// does not read (the empty text included) is the plan reader's error.
std::expected<std::optional<PitchExpressionPlan>, Error>
pitch_expression_plan(const PostPitchSettings& settings);

} // namespace engine::hooks
