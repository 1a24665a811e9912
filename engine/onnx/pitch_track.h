// The full-track F0 of a timed score: p.bin run phrase by phrase, then the
// post-pitch chain over each sung phrase of the prediction.
//
//   auto predicted = infer_pitch_track(set.pitch.get(), range, score, timed, {});
//   auto selected = select_f0_with_hooks(score, timed, *predicted, range, settings);
//
// Every track holds one F0 value (Hz) per 10 ms frame of the timed acoustic
// labels; frames outside the run phrases stay 0 (unvoiced).
#pragma once

#include "base/uninitialised_allocator.h"
#include "engine/error.h"
#include "engine/hooks/pitch_expression.h"
#include "engine/onnx/load_options.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/ort_binding.h"
#include "engine/onnx/post_pitch_options.h"
#include "engine/output/render_observer.h"
#include "engine/score/score.h"

#include "language_protocol/pitch_influence.h"
#include "project_store/plugin_layer.h"
#include "project_store/track_definition.h"
#include "project_store/vietnamese_tone_shape.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::onnx {

// What the post-pitch chain of one call is resolved from. Every pointer
// refers to the caller's data for the call; null means absent.
struct PitchHookSettings {
    bool influence_enabled = false;
    float influence_amount = 0.0f;
    bool tone_enabled = false;
    float tone_weight = 0.0f;
    // Handed to the chain only when `influence_enabled` is set.
    const language_protocol::PitchInfluencePolicy* policy = nullptr;
    project_store::VietnameseToneShape tone_shape{};
    const hooks::PitchExpressionPlan* plan = nullptr;
    const project_store::PluginParameters* parameters = nullptr;
    std::span<const project_store::PluginLayer> layers{};
};

// The settings of a chain over `post_pitch` (which they point into) and the
// pitch-expression plan `plan` (null: none): influence and tone enabled where
// their amounts are set.
PitchHookSettings hook_settings(const PostPitchOptions& post_pitch, const hooks::PitchExpressionPlan* plan);

// What every step reads about one phrase; views of the caller's data.
struct PitchHookContext {
    std::span<const score::Label> labels{};    // timed acoustic labels of the phrase
    std::span<const float> score_f0{};         // one per label
    std::span<const std::int64_t> alignment{}; // one per frame
    std::optional<std::span<const score::AcousticRow>> rows{};
    std::optional<std::span<const std::optional<std::string>>> notes{};
};

// p.bin over every sung phrase of `timed`, its inputs built from the untimed
// labels of `score` and the timed ones. With `target_frame` only the phrase
// holding that frame runs, and a frame in no run phrase fails.
std::expected<std::vector<float>, Error> infer_pitch_track(OrtSession* pitch, SingerRange range,
                                                           const score::Score& score,
                                                           const score::Score& timed,
                                                           std::optional<std::size_t> target_frame);

// The same loop reporting one Pitch metric per run phrase to `observer`.
std::expected<std::vector<float>, Error> infer_pitch_track_observed(OrtSession* pitch, SingerRange range,
                                                                    const score::Score& score,
                                                                    const score::Score& timed,
                                                                    std::optional<std::size_t> target_frame,
                                                                    output::RenderObserver& observer);

// The predicted F0 reshaped by the chain, phrase by phrase; frames outside
// the sung phrases keep their predicted values.
std::expected<base::FloatArray, Error>
select_f0_with_hooks(const score::Score& score, const score::Score& timed, std::span<const float> predicted,
                     SingerRange range, const PitchHookSettings& settings);

// `select_f0_with_hooks` with the singer range of the bundle in `model_dir`
// and the chain settings of `options`.
std::expected<base::FloatArray, Error> apply_pitch_hooks(const std::filesystem::path& model_dir,
                                                         const LoadOptions& options,
                                                         const score::Score& score, const score::Score& timed,
                                                         std::span<const float> predicted);

// The debug dump of what goes into p.bin for one phrase (target
// quillstone::onnx): a line per acoustic row when the score has rows, else
// the label counts. Built only when debug events of the target are kept.
void debug_pre_pitch_acoustic_input(std::size_t phrase_index, std::size_t frames,
                                    std::span<const score::Label> untimed,
                                    std::span<const score::Label> timed,
                                    std::optional<std::span<const score::AcousticRow>> rows);

// Resolves the chain from `settings` (whose plan is the phrase's part), runs
// it over `f0` in place and logs its summary, or that it was empty.
std::expected<void, Error> run_post_pitch_plugins_and_log(const PitchHookContext& context,
                                                          std::span<float> f0,
                                                          const PitchHookSettings& settings);

} // namespace engine::onnx
