// The post-pitch chain of a track: which built-in steps it has, in which
// order, their run over one phrase's F0, and the cache key of the post-pitch
// stage.
//
//     PostPitchSettings settings{.vietnamese_tone_weight = 1.0f, ...};
//     auto runtime = PluginRuntime::resolve(settings);
//     auto reports = runtime->run_post_pitch(inputs, f0);
//
// Script plug-in layers named by a track are run by the editor, not here: the
// engine only reports them in its log.
#pragma once

#include "engine/hooks/hook.h"
#include "engine/hooks/pitch_expression.h"

#include "language_protocol/pitch_influence.h"
#include "project_store/plugin_layer.h"
#include "project_store/track_definition.h"
#include "project_store/vietnamese_tone_shape.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::hooks {

// What a chain is resolved from. The pointers refer to the caller's data for
// the duration of the resolution; null means absent.
struct PostPitchSettings {
    // Absent: no tone step and no check of the tone shape.
    std::optional<float> vietnamese_tone_weight{};
    float pitch_influence_amount = 0.0f;
    const language_protocol::PitchInfluencePolicy* pitch_influence_policy = nullptr;
    project_store::VietnameseToneShape vietnamese_tone_shape{};
    const PitchExpressionPlan* pitch_expression = nullptr;
    // Carried along; no built-in step reads it.
    const project_store::PluginParameters* plugin_parameters = nullptr;
    // Present (even empty): the layers were set explicitly.
    const std::vector<project_store::PluginLayer>* plugin_layers = nullptr;
};

// What one step did in a run.
struct PluginReport {
    std::string id{};
    std::string kind{};
    std::string name{};
    std::int32_t order = 0;
    std::string version{};
    std::string configuration{};
    std::size_t affected_frames = 0;
    double elapsed_ms = 0.0; // the step's wall time
};

class PluginRuntime {
public:
    // Builds the chain: pitch influence when a policy is present and the
    // amount is above epsilon, the tone step when the weight is above
    // epsilon, pitch expression when a plan is present; ordered by (order,
    // id). Fails on an amount, weight, tone shape or policy out of range.
    static std::expected<PluginRuntime, Error> resolve(const PostPitchSettings& settings);

    // Runs every step in order over `f0`. A failing step ends the run with its
    // error; changes made by earlier steps stay.
    std::expected<std::vector<PluginReport>, Error> run_post_pitch(const PostPitchInputs& inputs,
                                                                   std::span<float> f0) const;

    const std::vector<std::unique_ptr<Plugin>>& steps() const { return steps_; }

private:
    std::vector<std::unique_ptr<Plugin>> steps_;
};

// A short one-line text of a cache map for logs: "key=value, ..." with long
// texts cut to 45 bytes and "..."; "{}" for an empty map.
std::string compact_params(const CacheConfig& params);

// The cache key of a track's post-pitch stage: the cache fragments of its
// resolved chain joined by "|"; the empty text when the chain has no steps or
// cannot be resolved.
std::string post_pitch_cache_key_from_definition(const project_store::VocalTrackDefinition& definition);

} // namespace engine::hooks
