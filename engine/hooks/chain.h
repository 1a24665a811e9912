// The post-pitch chain of a track: which built-in steps it has, in which
// order, their run over one phrase's F0, and the cache key of the post-pitch
// stage.
//
//     PostPitchSettings settings{.vietnamese_tone_weight = 1.0f, ...};
//     auto runtime = PluginRuntime::resolve(settings, &plan);
//     auto reports = runtime->run_post_pitch(inputs, f0);
//
// Script plug-in layers named by a track are run by the editor, not here: the
// engine only reports them in its log.
#pragma once

#include "engine/hooks/hook.h"
#include "engine/hooks/pitch_expression.h"
#include "engine/hooks/post_pitch_settings.h"

#include "project_store/track_definition.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::hooks {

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
    // Builds the chain: pitch influence when the hook is on with a policy and
    // an amount above epsilon, the tone step when the weight is above
    // epsilon, pitch expression when `plan` (the expression's part for the
    // labels the chain runs over; null: none) is given; ordered by (order,
    // id). Fails on an amount, weight, tone shape or policy out of range.
    static std::expected<PluginRuntime, Error> resolve(const PostPitchSettings& settings,
                                                       const PitchExpressionPlan* plan);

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

// The cache key of a track's post-pitch stage: the cache fragments of the
// chain its settings (read for the key) resolve to, joined by "|"; the empty
// text when the chain has no steps or cannot be resolved. A pitch expression
// that does not read is its error, as it is for the render.
std::expected<std::string, Error>
post_pitch_cache_key_from_definition(const project_store::VocalTrackDefinition& definition);

} // namespace engine::hooks
