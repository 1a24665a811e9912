// The progress events of a running request: where a stage stands, whether it
// came from the stage cache, what the models are doing (phrase progress and
// inference metrics through StudioObserver) and model-section states. Each is
// addressed to the request being served and sent at once.
#pragma once

#include "engine/output/cancellation.h"
#include "engine/output/render_observer.h"
#include "engine/studio/emit.h"
#include "engine/studio/studio_failure.h"

#include "studio_protocol/records.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace engine::studio {

// StageProgress at `fraction`, clamped to 0..1 (NaN passes as it is).
std::expected<void, StudioFailure> emit_stage_progress(const studio_protocol::Request& request,
                                                       std::string_view track_id,
                                                       studio_protocol::Stage stage, float fraction,
                                                       const Emit& emit);

// The result of a stage's cache lookup: StageProgress 0.0 and Cache, and on a
// hit StageProgress 1.0 as well (a miss is finished by the stage itself).
std::expected<void, StudioFailure> emit_cache(const studio_protocol::Request& request,
                                              std::string_view track_id, studio_protocol::Stage stage,
                                              std::string_view cache_key, bool hit, const Emit& emit);

std::expected<void, StudioFailure> emit_section_state(const studio_protocol::Request& request,
                                                      std::string_view track_id,
                                                      studio_protocol::ModelSection section,
                                                      studio_protocol::ModelSectionLifecycleState state,
                                                      const Emit& emit);

// The stage under which a model's phrase progress is reported: Timing,
// PredictedF0 (pitch), Mel, Stem (vocoder).
studio_protocol::Stage progress_stage(studio_protocol::InferenceProcess process);

// Turns one inference run's progress and metrics into PhraseProgress and
// InferenceMetric events of the request. A failed send is dropped: the run
// goes on, and a gone editor ends the request at the handler's next send.
class StudioObserver final : public output::RenderObserver {
public:
    // Everything but the device name is borrowed for the run.
    StudioObserver(std::string device, const studio_protocol::Request& request, std::string_view track_id,
                   const output::CancellationToken& cancellation, const Emit& emit)
        : device_(std::move(device)), request_(request), track_id_(track_id), cancellation_(cancellation),
          emit_(emit) {}

    void progress(const output::PhraseProgressUpdate& update) override;
    void inference_metric(const output::PhraseMetric& metric) override;

    std::stop_token stop_token() const override { return cancellation_.stop_token(); }

private:
    std::string device_;
    const studio_protocol::Request& request_;
    std::string_view track_id_;
    const output::CancellationToken& cancellation_;
    const Emit& emit_;
};

// Level statistics of a rendered waveform, logged by the stem stage.
struct WaveformObservation {
    double rms = 0.0;                          // over every sample, in f64; NaN when one sample is NaN
    std::uint64_t clipped_samples = 0;         // magnitude above 1.0
    std::uint64_t near_full_scale_samples = 0; // magnitude at least 0.98, the clipped ones included
    float peak = 0.0f;                         // largest magnitude; NaN samples skipped
};

// One pass over the samples; all zero for none.
WaveformObservation waveform_observation(std::span<const float> samples);

} // namespace engine::studio
