// The full-track F0 of a timed score: p.bin run phrase by phrase, then the
// post-pitch chain over each sung phrase of the prediction.
//
//   auto predicted = infer_pitch_track(set.pitch.get(), range, score, timed, {});
//   auto selected = select_f0_with_hooks(score, timed, *predicted, range, settings, plan);
//
// Every track holds one F0 value (Hz) per 10 ms frame of the timed acoustic
// labels; frames outside the run phrases stay 0 (unvoiced).
#pragma once

#include "base/uninitialised_allocator.h"
#include "engine/error.h"
#include "engine/hooks/pitch_expression.h"
#include "engine/hooks/post_pitch_settings.h"
#include "engine/onnx/load_options.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/ort_binding.h"
#include "engine/output/render_observer.h"
#include "engine/score/frames.h"
#include "engine/score/score.h"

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

// What every step reads about one phrase; views of the caller's data.
struct PitchHookContext {
    std::span<const score::Label> labels{};    // timed acoustic labels of the phrase
    std::span<const float> score_f0{};         // one per label
    std::span<const std::int64_t> alignment{}; // one per frame
    std::optional<std::span<const score::AcousticRow>> rows{};
    std::optional<std::span<const std::optional<std::string>>> notes{};
};

// What one walk of the pitch stage does with each sung acoustic phrase of a
// timed score, besides building its p.bin inputs from the untimed labels of
// the score and the timed ones.
struct PitchWalk {
    // p.bin predicts the phrase, on inputs validated and dumped just before
    // the run (debug_pre_pitch_acoustic_input), reporting one Pitch metric to
    // `observer` and stopping when its job is cancelled. Null: the track
    // handed in (a prediction) is taken as it is.
    OrtSession* model = nullptr;
    output::RenderObserver* observer = nullptr; // required with a model
    // The post-pitch chain over the phrase's F0 with the part of `plan` (the
    // whole track's; null: none) for its labels. Null: no chain.
    const hooks::PostPitchSettings* chain = nullptr;
    const hooks::PitchExpressionPlan* plan = nullptr;
    // Only the phrase holding this frame runs; a frame in no run phrase fails.
    std::optional<std::size_t> target_frame{};
    // The dump numbers every acoustic phrase (the whole-score render) rather
    // than the sung ones only.
    bool number_every_phrase = false;
};

// The pitch stage's one driver, for the render, the prediction and the
// selection. `geometry` is the frame geometry of the timed acoustic labels
// when the caller has it (null: computed here); `predicted` is the track to
// reshape when no model runs. Frames outside the run phrases keep their fill:
// 0 (unvoiced) in a fresh track, the predicted values in a reshaped one.
std::expected<std::vector<float>, Error> walk_pitch_track(const score::Score& score,
                                                          const score::Score& timed,
                                                          const score::FrameGeometry* geometry,
                                                          SingerRange range, const PitchWalk& walk);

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

// The predicted F0 reshaped by the chain of `settings`, phrase by phrase,
// with the part of `plan` (the whole track's; null: none) for each; frames
// outside the sung phrases keep their predicted values.
std::expected<base::FloatArray, Error>
select_f0_with_hooks(const score::Score& score, const score::Score& timed, std::span<const float> predicted,
                     SingerRange range, const hooks::PostPitchSettings& settings,
                     const hooks::PitchExpressionPlan* plan);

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

// Resolves the chain from `settings` and `plan` (the phrase's part; null:
// none), runs it over `f0` in place and logs its summary, or that it was
// empty.
std::expected<void, Error> run_post_pitch_plugins_and_log(const PitchHookContext& context,
                                                          std::span<float> f0,
                                                          const hooks::PostPitchSettings& settings,
                                                          const hooks::PitchExpressionPlan* plan);

} // namespace engine::onnx
