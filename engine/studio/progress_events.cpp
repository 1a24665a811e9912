/*
 * Turns what the engine is doing into protocol events for the request being served, and measures
 * the levels of a waveform. The stage, cache and section functions hand a failed send back so that
 * their caller can stop, while the observer's callbacks return nothing and drop it. The waveform
 * pass is separate: it keeps no state and sends nothing.
 */
#include "engine/studio/progress_events.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace engine::studio {

using studio_protocol::Event;
using studio_protocol::Stage;
namespace event = studio_protocol::event;

std::expected<void, StudioFailure> emit_stage_progress(const studio_protocol::Request& request,
                                                       std::string_view track_id, Stage stage, float fraction,
                                                       const Emit& emit) {
    // NaN fails both comparisons and so goes out unchanged; 1.2 is sent as 1 and -0.1 as 0.
    if (fraction < 0.0f) {
        fraction = 0.0f;
    } else if (fraction > 1.0f) {
        fraction = 1.0f;
    }
    return send_event(emit, request, event::StageProgress{std::string(track_id), stage, fraction});
}

// The order is fixed: progress 0.0, then the lookup result, then 1.0 on a hit. A hit makes three
// events and a miss two, and the first failed send stops the rest.
std::expected<void, StudioFailure> emit_cache(const studio_protocol::Request& request,
                                              std::string_view track_id, Stage stage,
                                              std::string_view cache_key, bool hit, const Emit& emit) {
    if (auto sent = emit_stage_progress(request, track_id, stage, 0.0f, emit); !sent) {
        return sent;
    }
    if (auto sent = send_event(emit, request,
                               event::Cache{hit, std::string(track_id), stage, std::string(cache_key)});
        !sent) {
        return sent;
    }
    if (hit) {
        return emit_stage_progress(request, track_id, stage, 1.0f, emit);
    }
    return {};
}

std::expected<void, StudioFailure> emit_section_state(const studio_protocol::Request& request,
                                                      std::string_view track_id,
                                                      studio_protocol::ModelSection section,
                                                      studio_protocol::ModelSectionLifecycleState state,
                                                      const Emit& emit) {
    return send_event(emit, request, event::ModelSectionState{std::string(track_id), section, state});
}

Stage progress_stage(studio_protocol::InferenceProcess process) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new process. The return after the switch serves values outside the enum.
    switch (process) {
    case studio_protocol::InferenceProcess::Timing:
        return Stage::Timing;
    case studio_protocol::InferenceProcess::Pitch:
        return Stage::PredictedF0;
    case studio_protocol::InferenceProcess::Mel:
        return Stage::Mel;
    case studio_protocol::InferenceProcess::Vocoder:
        return Stage::Stem;
    }
    return Stage::Stem;
}

void StudioObserver::progress(const output::PhraseProgressUpdate& update) {
    (void)emit_(Event::for_request(
        request_, event::PhraseProgress{std::string(track_id_), progress_stage(update.process),
                                        update.phrase_index, update.phrase_count, update.frame_start,
                                        update.frame_end, update.total_frames}));
}

void StudioObserver::inference_metric(const output::PhraseMetric& metric) {
    // Whole microseconds, truncated; a negative duration counts as none.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(metric.elapsed).count();
    // The sign is tested before the cast, as a negative count would wrap to a huge unsigned
    // number. 1999 ns arrives here as 1.
    const std::uint64_t elapsed_us = micros < 0 ? 0 : static_cast<std::uint64_t>(micros);
    (void)emit_(Event::for_request(
        request_, event::InferenceMetric{std::string(track_id_), device_, metric.process, metric.notes,
                                         metric.frames, metric.phones, elapsed_us}));
}

// For 0.5, -1.0 and 1.5 the peak is 1.5, one sample is clipped, two are near full scale, and the
// RMS is sqrt(3.5 / 3), about 1.08.
WaveformObservation waveform_observation(std::span<const float> samples) {
    WaveformObservation observation;
    // Also keeps the mean below from dividing by zero.
    if (samples.empty()) {
        return observation;
    }
    double sum_of_squares = 0.0;
    for (float sample : samples) {
        const float magnitude = std::fabs(sample);
        if (magnitude > observation.peak) { // false for NaN
            observation.peak = magnitude;
        }
        // Exactly 1.0 does not count as clipped, but it does count as near full scale.
        if (magnitude > 1.0f) {
            ++observation.clipped_samples;
        }
        if (magnitude >= 0.98f) {
            ++observation.near_full_scale_samples;
        }
        // Widened before squaring, so that a long sum does not lose small squares to float
        // rounding.
        const double value = sample;
        sum_of_squares += value * value;
    }
    observation.rms = std::sqrt(sum_of_squares / static_cast<double>(samples.size()));
    return observation;
}

} // namespace engine::studio
