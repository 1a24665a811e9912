// The pitch model on its own, as the studio keeps it resident and the
// editor's in-process previews load it: the p.bin session (seeded when the
// options carry a seed), the singer range and the track's post-pitch settings.
//
// A seeded model gives one input one curve however many predictions it made
// before: it keeps its seeded bytes and runs every prediction after the first
// on a session made afresh from them (seeded_pitch.h), which costs one session
// creation from memory per prediction.
#pragma once

#include "base/uninitialised_allocator.h"
#include "engine/error.h"
#include "engine/hooks/pitch_expression.h"
#include "engine/hooks/post_pitch_settings.h"
#include "engine/onnx/load_options.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/ort_binding.h"
#include "engine/onnx/seeded_pitch.h"
#include "engine/output/render_observer.h"
#include "engine/score/score.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace engine::onnx {

struct PitchModel {
    Session session;
    std::optional<SeededPitchModel> seeded; // set when loaded with a seed
    bool session_used = false;              // `session` has predicted since it was made
    SingerRange range;
    hooks::PostPitchSettings post_pitch;
    std::optional<hooks::PitchExpressionPlan> pitch_expression; // post_pitch's, read

    // Singer range, runtime, the p.bin session of the pitch provider, its
    // contract, then the pitch-expression text.
    static std::expected<PitchModel, Error> load_with(const std::filesystem::path& model_dir,
                                                      LoadOptions options);

    // The predicted F0 of every sung phrase of `timed`, one Pitch metric per
    // phrase; no progress. A cancel of the observer's job stops the run
    // going on (Error::Cancelled). A seeded model whose session has
    // predicted before first makes it afresh.
    std::expected<std::vector<float>, Error> infer_with_observer(const score::Score& score,
                                                                 const score::Score& timed,
                                                                 output::RenderObserver& observer);

    // `predicted` (one value per 10 ms frame of `timed`) through the post-pitch
    // chain this model carries: singer range, pitch influence, tone,
    // pitch-expression plan and plug-in layers. pitch_selection.cpp.
    std::expected<base::FloatArray, Error> select_f0(const score::Score& score, const score::Score& timed,
                                                     std::span<const float> predicted) const;
};

} // namespace engine::onnx
