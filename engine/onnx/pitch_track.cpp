#include "engine/onnx/pitch_track.h"
#include "engine/onnx/log_target.h"

#include "engine/hooks/chain.h"
#include "engine/score/frames.h"
#include "engine/score/phone_set.h"
#include "logging/process_logging.h"

#include "base/monotonic_clock.h"

#include <algorithm>
#include <fmt/format.h>
#include <numeric>
#include <utility>

namespace engine::onnx {

namespace {

std::expected<score::FrameGeometry, Error> checked_geometry(const score::Score& score,
                                                            const score::Score& timed) {
    if (score.acoustic_labels().size() != timed.acoustic_labels().size()) {
        return std::unexpected(invalid_timing("score and timed acoustic labels have different lengths"));
    }
    return score::render_geometry(timed.acoustic_labels(), "timed labels");
}

std::string two_decimals(double value) {
    return fmt::format("{:.2f}", value);
}

} // namespace

std::expected<std::vector<float>, Error> infer_pitch_track(OrtSession* pitch, SingerRange range,
                                                           const score::Score& score,
                                                           const score::Score& timed,
                                                           std::optional<std::size_t> target_frame) {
    output::NoopObserver observer;
    return infer_pitch_track_observed(pitch, range, score, timed, target_frame, observer);
}

std::expected<std::vector<float>, Error> infer_pitch_track_observed(OrtSession* pitch, SingerRange range,
                                                                    const score::Score& score,
                                                                    const score::Score& timed,
                                                                    std::optional<std::size_t> target_frame,
                                                                    output::RenderObserver& observer) {
    auto geometry = checked_geometry(score, timed);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    std::vector<float> track(geometry->frames, 0.0f);
    const std::span<const score::Label> untimed = score.acoustic_labels();
    const std::span<const score::Label> timed_labels = timed.acoustic_labels();
    const auto& structured = timed.structured();
    bool target_found = false;
    std::size_t phrase_index = 0;
    for (const score::Phrase& phrase : timed.acoustic_phrases()) {
        if (!phrase.voiced) {
            continue;
        }
        const std::size_t index = phrase_index++;
        const score::PhraseFrames range_of_phrase = score::phrase_frames(*geometry, phrase);
        if (range_of_phrase.empty()) {
            continue;
        }
        if (target_frame && (*target_frame < range_of_phrase.lo || *target_frame >= range_of_phrase.hi)) {
            continue;
        }
        target_found = true;
        const std::size_t frames = range_of_phrase.hi - range_of_phrase.lo;
        const std::size_t count = phrase.end - phrase.start;
        auto inputs =
            acoustic_inputs(untimed.subspan(phrase.start, count), timed_labels.subspan(phrase.start, count),
                            frames, range.bottom_key, range.top_key);
        if (!inputs) {
            return std::unexpected(std::move(inputs.error()));
        }
        std::optional<std::span<const score::AcousticRow>> rows;
        if (structured) {
            rows =
                std::span<const score::AcousticRow>(structured->acoustic_rows).subspan(phrase.start, count);
        }
        debug_pre_pitch_acoustic_input(index, frames, untimed.subspan(phrase.start, count),
                                       timed_labels.subspan(phrase.start, count), rows);
        const auto started = base::MonotonicClock::now();
        auto f0 = ModelSet::run_pitch(pitch, *inputs, count, frames, observer.stop_token());
        if (!f0) {
            return std::unexpected(std::move(f0.error()));
        }
        observer.inference_metric(
            output::PhraseMetric{.elapsed = base::MonotonicClock::now() - started,
                                 .notes = timed.acoustic_note_count(phrase.start, phrase.end),
                                 .frames = frames,
                                 .phones = count,
                                 .process = studio_protocol::InferenceProcess::Pitch});
        std::copy_n(f0->begin(), std::min(frames, f0->size()), track.begin() + range_of_phrase.lo);
    }
    if (target_frame && !target_found) {
        return std::unexpected(
            invalid_timing(fmt::format("acoustic frame {} lies outside the full track", *target_frame)));
    }
    return track;
}

std::expected<base::FloatArray, Error>
select_f0_with_hooks(const score::Score& score, const score::Score& timed, std::span<const float> predicted,
                     SingerRange range, const PitchHookSettings& settings) {
    auto geometry = checked_geometry(score, timed);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    if (predicted.size() != geometry->frames) {
        return std::unexpected(invalid_timing(
            fmt::format("predicted F0 has {} frames; expected {}", predicted.size(), geometry->frames)));
    }
    base::FloatArray selected(predicted.begin(), predicted.end());
    auto notes = timed.authored_frame_notes();
    if (!notes) {
        return std::unexpected(std::move(notes.error()));
    }
    const std::span<const score::Label> untimed = score.acoustic_labels();
    const std::span<const score::Label> timed_labels = timed.acoustic_labels();
    const auto& structured = timed.structured();
    for (const score::Phrase& phrase : timed.acoustic_phrases()) {
        if (!phrase.voiced) {
            continue;
        }
        const score::PhraseFrames frames = score::phrase_frames(*geometry, phrase);
        if (frames.empty()) {
            continue;
        }
        const std::size_t count = phrase.end - phrase.start;
        auto inputs =
            acoustic_inputs(untimed.subspan(phrase.start, count), timed_labels.subspan(phrase.start, count),
                            frames.hi - frames.lo, range.bottom_key, range.top_key);
        if (!inputs) {
            return std::unexpected(std::move(inputs.error()));
        }
        std::optional<hooks::PitchExpressionPlan> phrase_plan;
        if (settings.plan != nullptr) {
            phrase_plan = settings.plan->for_label_range(phrase.start, phrase.end);
        }
        PitchHookContext context{.labels = timed_labels.subspan(phrase.start, count),
                                 .score_f0 = inputs->score_f0,
                                 .alignment = inputs->alignment};
        if (structured) {
            context.rows =
                std::span<const score::AcousticRow>(structured->acoustic_rows).subspan(phrase.start, count);
        }
        if (*notes) {
            context.notes = std::span<const std::optional<std::string>>(**notes).subspan(
                frames.lo, frames.hi - frames.lo);
        }
        PitchHookSettings phrase_settings = settings;
        phrase_settings.plan = phrase_plan ? &*phrase_plan : nullptr;
        auto ran = run_post_pitch_plugins_and_log(
            context, std::span<float>(selected).subspan(frames.lo, frames.hi - frames.lo), phrase_settings);
        if (!ran) {
            return std::unexpected(std::move(ran.error()));
        }
    }
    return selected;
}

PitchHookSettings hook_settings(const PostPitchOptions& post_pitch, const hooks::PitchExpressionPlan* plan) {
    return {
        .influence_enabled = post_pitch.pitch_influence_amount.has_value(),
        .influence_amount = post_pitch.pitch_influence_amount.value_or(0.0f),
        .tone_enabled = post_pitch.vietnamese_tone_weight.has_value(),
        .tone_weight = post_pitch.vietnamese_tone_weight.value_or(0.0f),
        .policy = post_pitch.pitch_influence_policy ? &*post_pitch.pitch_influence_policy : nullptr,
        .tone_shape = post_pitch.vietnamese_tone_shape,
        .plan = plan,
        .parameters = &post_pitch.plugin_parameters,
        .layers = post_pitch.plugin_layers,
    };
}

std::expected<base::FloatArray, Error> apply_pitch_hooks(const std::filesystem::path& model_dir,
                                                         const LoadOptions& options,
                                                         const score::Score& score, const score::Score& timed,
                                                         std::span<const float> predicted) {
    auto range = load_singer_range(model_dir);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    auto plan = pitch_expression_plan(options.post_pitch);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    return select_f0_with_hooks(score, timed, predicted, *range,
                                hook_settings(options.post_pitch, *plan ? &**plan : nullptr));
}

void debug_pre_pitch_acoustic_input(std::size_t phrase_index, std::size_t frames,
                                    std::span<const score::Label> untimed,
                                    std::span<const score::Label> timed,
                                    std::optional<std::span<const score::AcousticRow>> rows) {
    if (!logging::enabled(logging::Level::Debug, kLogTarget)) {
        return;
    }
    if (!rows) {
        logging::emit(logging::Level::Debug, kLogTarget,
                      "pre-pitch acoustic input (LAB-only; no private authored rows)",
                      {{"phrase_index", phrase_index},
                       {"frames", frames},
                       {"private_rows", untimed.size()},
                       {"timed_rows", timed.size()}});
        return;
    }
    auto midi_debug = [](const score::Label& label) {
        const auto key = label.note_midi();
        return key ? fmt::format("Some({})", *key) : std::string("None");
    };
    std::string midi_sequence = "[";
    for (std::size_t i = 0; i < untimed.size(); ++i) {
        midi_sequence += (i == 0 ? "" : ", ") + midi_debug(untimed[i]);
    }
    midi_sequence += "]";
    const std::size_t n = std::min({untimed.size(), timed.size(), rows->size()});
    std::string texts = "[";
    for (std::size_t i = 0; i < n; ++i) {
        const score::AcousticRow& row = (*rows)[i];
        std::string notes = "[";
        for (std::size_t k = 0; k < row.note_ids.size(); ++k) {
            notes += (k == 0 ? "" : ", ") + quote_debug(row.note_ids[k]);
        }
        notes += "]";
        const std::string text = fmt::format("#{} {} midi={} notes={} timed=[{},{}] source={}", i,
                                             score::PHONE_SET[untimed[i].phoneme], midi_debug(untimed[i]),
                                             notes, timed[i].start, timed[i].end, row.source_phone_id);
        texts += (i == 0 ? "" : ", ") + quote_debug(text);
    }
    texts += "]";
    logging::emit(logging::Level::Debug, kLogTarget,
                  "pre-pitch acoustic input (private rows immediately before p.bin)",
                  {{"phrase_index", phrase_index},
                   {"frames", frames},
                   {"private_rows", untimed.size()},
                   {"midi_sequence", logging::Debugged{std::move(midi_sequence)}},
                   {"rows", logging::Debugged{std::move(texts)}}});
}

std::expected<void, Error> run_post_pitch_plugins_and_log(const PitchHookContext& context,
                                                          std::span<float> f0,
                                                          const PitchHookSettings& settings) {
    // The layer list is always explicit here: an empty one means no layers.
    const std::vector<project_store::PluginLayer> layers(settings.layers.begin(), settings.layers.end());
    const hooks::PostPitchSettings chain_settings{
        .vietnamese_tone_weight =
            settings.tone_enabled ? std::optional<float>(settings.tone_weight) : std::nullopt,
        .pitch_influence_amount = settings.influence_amount,
        .pitch_influence_policy = settings.influence_enabled ? settings.policy : nullptr,
        .vietnamese_tone_shape = settings.tone_shape,
        .pitch_expression = settings.plan,
        .plugin_parameters = settings.parameters,
        .plugin_layers = &layers,
    };
    auto runtime = hooks::PluginRuntime::resolve(chain_settings);
    if (!runtime) {
        return std::unexpected(std::move(runtime.error()));
    }
    const hooks::PostPitchInputs inputs{.labels = context.labels,
                                        .score_f0 = context.score_f0,
                                        .alignment = context.alignment,
                                        .rows = context.rows,
                                        .frame_notes = context.notes};
    auto reports = runtime->run_post_pitch(inputs, f0);
    if (!reports) {
        return std::unexpected(std::move(reports.error()));
    }
    if (reports->empty()) {
        if (logging::enabled(logging::Level::Debug, kLogTarget)) {
            logging::emit(logging::Level::Debug, kLogTarget, "post-pitch chain empty (identity select)",
                          {{"frames", f0.size()}});
        }
        return {};
    }
    if (!logging::enabled(logging::Level::Info, kLogTarget)) {
        return {};
    }
    std::size_t total_affected = 0;
    double total_ms = 0.0;
    std::string summary;
    for (const hooks::PluginReport& report : *reports) {
        total_affected += report.affected_frames;
        total_ms += report.elapsed_ms;
        if (!summary.empty()) {
            summary += " -> ";
        }
        summary += fmt::format("{}[{}](aff={},{:.1f}ms)", report.id, report.kind, report.affected_frames,
                               report.elapsed_ms);
    }
    logging::emit(logging::Level::Info, kLogTarget, "post-pitch select summary",
                  {{"steps", reports->size()},
                   {"frames", f0.size()},
                   {"total_affected_frames", total_affected},
                   {"elapsed_ms", two_decimals(total_ms)},
                   {"chain", summary}});
    for (const hooks::PluginReport& report : *reports) {
        logging::emit(logging::Level::Info, kLogTarget, "post-pitch step detail",
                      {{"id", report.id},
                       {"kind", report.kind},
                       {"name", report.name},
                       {"order", report.order},
                       {"version", report.version},
                       {"configuration", report.configuration},
                       {"affected_frames", report.affected_frames},
                       {"elapsed_ms", two_decimals(report.elapsed_ms)}});
    }
    return {};
}

} // namespace engine::onnx
