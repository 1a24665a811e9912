/*
 * Builds the chain of F0 steps for a track, runs it over a phrase and derives the cache key of
 * that stage. PluginRuntime::resolve checks the settings, creates the steps they call for and
 * sorts them. run_post_pitch then passes one F0 buffer through the steps in that order, each
 * working on what the one before it left, and collects a report per step. The cache key is made
 * from a chain built by the same resolve, so both follow the same rules for which steps exist and
 * how they are ordered.
 */
#include "engine/hooks/chain.h"

#include "engine/hooks/pitch_influence.h"
#include "engine/hooks/vietnamese_tone.h"
#include "logging/process_logging.h"

#include "base/json_writer.h"
#include "base/monotonic_clock.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace engine::hooks {

namespace {

// The level checks and the log lines in this code share this target, so that a check answers for
// the lines it guards.
constexpr std::string_view kTarget = "quillstone::hooks";

using logging::Level;

// Within 0..limit, with -0.0 counting as 0; NaN and infinities fail.
bool within(float value, float limit) {
    return std::isfinite(value) && value >= 0.0f && value <= limit;
}

bool valid_tone_shape(const project_store::VietnameseToneShape& shape) {
    return std::all_of(shape.easing.begin(), shape.easing.end(), [](float v) { return within(v, 1.0f); }) &&
           within(shape.compression, 1.0f) && within(shape.attack_ms, 2000.0f) &&
           within(shape.release_ms, 2000.0f) && within(shape.plateau_ms, 2000.0f);
}

// The separator goes only between parts, so an empty list gives the empty text and a single part
// comes back unchanged.
std::string joined(const std::vector<std::string_view>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text.append(separator);
        }
        text.append(parts[i]);
    }
    return text;
}

// The step ids joined with " -> ".
std::string chain_ids(const std::vector<std::unique_ptr<Plugin>>& steps) {
    std::vector<std::string_view> ids;
    for (const auto& step : steps) {
        ids.push_back(step->id());
    }
    return joined(ids, " -> ");
}

double milliseconds_since(base::MonotonicInstant start) {
    const auto elapsed = base::MonotonicClock::now() - start;
    // A negative difference is reported as 0, so a report never shows negative time. Otherwise
    // fractions are kept: 1500 microseconds give 1.5.
    if (elapsed.count() < 0) {
        return 0.0;
    }
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

} // namespace

std::string compact_params(const CacheConfig& params) {
    if (params.empty()) {
        return "{}";
    }
    // The 45 bytes kept and the three dots make 48 together, so a cut JSON text is no longer than
    // the longest one shown whole.
    constexpr std::size_t kLimit = 48;
    constexpr std::size_t kKept = 45;
    std::string text;
    bool first = true;
    for (const auto& [key, wrapped] : params) {
        if (!first) {
            text.append(", ");
        }
        first = false;
        text.append(key);
        text.push_back('=');
        const nlohmann::json& value = wrapped.value;
        // Long strings are cut before any JSON rendering, so that the closing quote can still be
        // written after the dots: a 60-byte string shows as a quote, its first 45 bytes, three
        // dots and a quote.
        if (value.is_string() && value.get_ref<const std::string&>().size() > kLimit) {
            text.push_back('"');
            text.append(base::utf8_prefix(value.get_ref<const std::string&>(), kKept));
            text.append("...\"");
            continue;
        }
        const std::string json = base::to_json_text(value);
        // Numbers, booleans and null are written whole whatever their length. Arrays and objects
        // go on to the length check, so one whose JSON takes 60 bytes shows its first 45 and the
        // dots, without a closing bracket.
        if (!value.is_structured() && !value.is_string()) {
            text.append(json); // null, booleans and numbers
        } else if (json.size() > kLimit) {
            text.append(base::utf8_prefix(json, kKept));
            text.append("...");
        } else {
            text.append(json);
        }
    }
    return text;
}

// Settings are checked while the steps are built, and the first bad value returns its error with
// no runtime at all. An empty chain is a valid result: with no influence, no tone weight and no
// plan the runtime has no steps, and running it leaves F0 unchanged.
std::expected<PluginRuntime, Error> PluginRuntime::resolve(const PostPitchSettings& settings,
                                                           const PitchExpressionPlan* plan) {
    PluginRuntime runtime;
    auto& steps = runtime.steps_;

    // All three conditions must hold, or the step is left out without an error. An amount at or
    // below kF0Epsilon is treated as off, and the policy is then not validated either. Above it,
    // 0.5 goes on to the range check and 1.5 is rejected there.
    if (settings.pitch_influence_amount && settings.pitch_influence_policy &&
        *settings.pitch_influence_amount > kF0Epsilon) {
        const float amount = *settings.pitch_influence_amount;
        if (!std::isfinite(amount) || amount > 1.0f) {
            return std::unexpected(invalid_timing("pitch influence amount must be between 0 and 1"));
        }
        // The settings are const, so a copy is validated and then moved into the step.
        language_protocol::PitchInfluencePolicy policy = *settings.pitch_influence_policy;
        if (auto valid = policy.validate(); !valid) {
            return std::unexpected(invalid_timing(valid.error().message()));
        }
        steps.push_back(std::make_unique<PitchInfluencePlugin>(std::move(policy), amount));
    }

    if (settings.vietnamese_tone_weight) {
        const float weight = *settings.vietnamese_tone_weight;
        // Unlike the influence amount, the weight is checked as soon as it is present: -0.1 or NaN
        // is an error here, not a step left out.
        if (!within(weight, 1.0f)) {
            return std::unexpected(invalid_timing("Vietnamese tone weight must be between 0 and 1"));
        }
        // Checked before the weight is compared with epsilon, so a bad shape fails even at weight
        // 0, where no tone step would be added.
        if (!valid_tone_shape(settings.vietnamese_tone_shape)) {
            return std::unexpected(
                invalid_timing("Vietnamese tone shape has invalid attack, release, plateau, or easing"));
        }
        if (weight > kF0Epsilon) {
            steps.push_back(std::make_unique<VietnameseTonePlugin>(settings.vietnamese_tone_shape, weight));
        }
    }

    if (plan != nullptr) {
        steps.push_back(std::make_unique<PitchExpressionPlugin>(*plan));
    }

    // The sequence matters because each step edits the F0 left by the one before, and the cache
    // key lists the fragments in this order too. order() decides and id() breaks ties, so for
    // steps with different ids the order of the pushes above has no effect.
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
        if (a->order() != b->order()) {
            return a->order() < b->order();
        }
        return a->id() < b->id();
    });

    // Layers lead only to log lines: none becomes a step, and an enabled one does not make resolve
    // fail. The two lists hold views into settings, which outlives them.
    if (settings.plugin_layers) {
        std::vector<std::string_view> disabled;
        std::vector<std::string_view> missing;
        for (const auto& layer : *settings.plugin_layers) {
            // No script package is discovered by the engine, so an enabled
            // layer is never found.
            (layer.enabled ? missing : disabled).push_back(layer.package_id);
        }
        if (!disabled.empty()) {
            logging::emit(Level::Debug, kTarget, "post-pitch layers disabled (params kept)",
                          {{"disabled", joined(disabled, ",")}});
        }
        if (!missing.empty()) {
            logging::emit(Level::Warn, kTarget,
                          "post-pitch layers enabled but package not discovered on disk",
                          {{"missing", joined(missing, ",")}});
        }
    }

    // The description renders the parameters of each step, so it is built only when the line will
    // be logged. A step reads as index:id[kind]@version, followed by its order and parameters.
    if (logging::enabled(Level::Debug, kTarget)) {
        std::string chain;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Plugin& step = *steps[i];
            if (i > 0) {
                chain.append(" -> ");
            }
            chain.append(fmt::format("{}:{}[{}]@{} order={} params={}", i, step.id(), step.kind(),
                                     step.version(), step.order(), compact_params(step.cache_config())));
        }
        logging::emit(Level::Debug, kTarget, "post-pitch FX chain resolved",
                      {{"steps", steps.size()},
                       {"layer_mode", settings.plugin_layers.has_value()},
                       {"frames_hint", "select_f0"},
                       {"chain", std::move(chain)}});
    }
    return runtime;
}

// f0 is edited in place, so the caller's buffer holds the result. On success there is one report
// per step, in chain order; on failure the reports gathered so far are dropped, although earlier
// edits to f0 remain.
std::expected<std::vector<PluginReport>, Error> PluginRuntime::run_post_pitch(const PostPitchInputs& inputs,
                                                                              std::span<float> f0) const {
    const std::size_t frames = f0.size();
    const bool debug = logging::enabled(Level::Debug, kTarget);
    const bool info = logging::enabled(Level::Info, kTarget);
    // Left empty when neither level is on, as only the debug and info output uses it.
    const std::string chain = debug || info ? chain_ids(steps_) : std::string();

    // Held in an optional outside the if, so that a span opened for info logging stays open until
    // the function returns, the early return on failure included.
    std::optional<logging::SpanGuard> span;
    if (info) {
        span.emplace(Level::Info, kTarget, "post_pitch_chain",
                     std::initializer_list<logging::Field>{{"steps", steps_.size()},
                                                           {"frames", frames},
                                                           {"labels", inputs.labels.size()},
                                                           {"chain", chain}});
    }
    if (debug) {
        logging::emit(Level::Debug, kTarget, "host calling post-pitch FX chain",
                      {{"steps", steps_.size()},
                       {"frames", frames},
                       {"labels", inputs.labels.size()},
                       {"score_f0", inputs.score_f0.size()},
                       {"alignment", inputs.alignment.size()},
                       {"chain", chain}});
    }
    const auto run_start = base::MonotonicClock::now();

    std::vector<PluginReport> reports;
    reports.reserve(steps_.size());
    std::size_t total_affected = 0;
    for (std::size_t index = 0; index < steps_.size(); ++index) {
        const Plugin& step = *steps_[index];
        // Warn counts as well, because the failure line below prints the parameters.
        const bool params_needed = debug || logging::enabled(Level::Warn, kTarget) || info;
        const std::string params = params_needed ? compact_params(step.cache_config()) : std::string();
        // Fetched at any log level, since the report carries it; it is moved there only after the
        // debug line has used it.
        std::string configuration = step.configuration();
        if (debug) {
            logging::emit(Level::Debug, kTarget, "host -> plugin postPitch",
                          {{"step", index},
                           {"id", step.id()},
                           {"kind", step.kind()},
                           {"name", step.name()},
                           {"version", step.version()},
                           {"order", step.order()},
                           {"params", params},
                           {"configuration", configuration},
                           {"frames", frames}});
        }
        // Taken after the debug line, so the time covers the step alone and not the logging around
        // it.
        const auto step_start = base::MonotonicClock::now();
        auto affected = step.post_pitch(inputs, f0);
        if (!affected) {
            // Logged before the error is moved into the return value, because the line reads its
            // message.
            logging::emit(Level::Warn, kTarget, "plugin postPitch failed",
                          {{"step", index},
                           {"id", step.id()},
                           {"kind", step.kind()},
                           {"params", params},
                           {"error", affected.error().message()}});
            return std::unexpected(std::move(affected.error()));
        }
        const double elapsed = milliseconds_since(step_start);
        if (info) {
            logging::emit(Level::Info, kTarget, "plugin -> host postPitch result",
                          {{"step", index},
                           {"id", step.id()},
                           {"kind", step.kind()},
                           {"affected_frames", *affected},
                           {"elapsed_ms", elapsed},
                           {"params", params}});
        }
        // A sum over steps, not a count of distinct frames: two steps that each report 40 frames
        // of a 50-frame phrase add up to 80.
        total_affected += *affected;
        reports.push_back(PluginReport{.id = std::string(step.id()),
                                       .kind = std::string(step.kind()),
                                       .name = std::string(step.name()),
                                       .order = step.order(),
                                       .version = std::string(step.version()),
                                       .configuration = std::move(configuration),
                                       .affected_frames = *affected,
                                       .elapsed_ms = elapsed});
    }
    if (debug) {
        logging::emit(Level::Debug, kTarget, "post-pitch FX chain finished",
                      {{"steps", steps_.size()},
                       {"total_affected_frames", total_affected},
                       {"elapsed_ms", milliseconds_since(run_start)},
                       {"chain", chain}});
    }
    return reports;
}

// A pitch expression that cannot be read is passed on as an error, while settings that resolve
// rejects give an empty key and no error. Building the key calls resolve, so it also writes the
// log lines about layers and the resolved chain.
std::expected<std::string, Error>
post_pitch_cache_key_from_definition(const project_store::VocalTrackDefinition& definition) {
    const PostPitchSettings settings = post_pitch_settings(definition, PostPitchReading::CacheKey);
    auto plan = pitch_expression_plan(settings);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    // The outer check above covers reading the plan, and this one whether there is a plan at all;
    // null leaves the expression step out. The pointer refers into plan, which lives until the
    // function returns.
    auto runtime = PluginRuntime::resolve(settings, *plan ? &**plan : nullptr);
    if (!runtime) {
        return std::string();
    }
    std::vector<std::string> fragments;
    // Id, version and cache configuration of each step go into the key, so a change in one of them
    // reaches its fragment. The fragments follow the sorted chain, which keeps the key the same
    // for the same steps.
    for (const auto& step : runtime->steps()) {
        fragments.push_back(
            plugin_protocol::plugin_cache_fragment(step->id(), step->version(), step->cache_config()));
    }
    return plugin_protocol::plugins_cache_key(fragments);
}

} // namespace engine::hooks
