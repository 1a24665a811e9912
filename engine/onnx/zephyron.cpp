/*
 * Takes a score through the voice's models in a fixed order: timing, pitch, mel, waveform.
 * render() drives the chain: it retimes the score or keeps its own times, measures the result in
 * frames, and hands each stage what the earlier ones made, returning at the first error. The stage
 * methods bind the loaded models to the stage drivers with a local observer and, except for the
 * waveform, the voice's key range. They store nothing in the struct.
 */
#include "engine/onnx/zephyron.h"

#include "engine/onnx/log_target.h"
#include "engine/onnx/pitch_track.h"
#include "engine/onnx/stage_drivers.h"
#include "logging/process_logging.h"

namespace engine::onnx {

// The timing model must be present, since the pointer is used unchecked here; render() tests for
// it first.
std::expected<score::Score, Error> Zephyron::apply_timing(const score::Score& score) const {
    output::NoopObserver observer;
    return retime_score(models.timing->get(), SingerRange{models.bottom_key, models.top_key}, score, observer,
                        TimingErrors::PerPhrase);
}

std::expected<std::vector<float>, Error> Zephyron::generate_f0(const score::Score& score,
                                                               const score::Score& timed,
                                                               const score::FrameGeometry& geometry) const {
    // The walk gets plain pointers to this local observer and to parts of `models`, so both must
    // outlive the call. A bundle without a pitch expression passes a null plan.
    output::NoopObserver observer;
    return walk_pitch_track(score, timed, &geometry, SingerRange{models.bottom_key, models.top_key},
                            PitchWalk{.model = models.pitch.get(),
                                      .observer = &observer,
                                      .chain = &models.post_pitch,
                                      .plan = models.pitch_expression ? &*models.pitch_expression : nullptr,
                                      .number_every_phrase = true});
}

std::expected<output::MelTrack, Error> Zephyron::generate_mel(std::span<const score::Label> untimed_labels,
                                                              const score::Score& timed,
                                                              const score::FrameGeometry& geometry,
                                                              std::span<const float> f0) const {
    output::NoopObserver observer;
    return generate_mel_track(models.melspec.get(), SingerRange{models.bottom_key, models.top_key},
                              untimed_labels, timed, geometry, f0, observer, output::CancellationToken{});
}

std::expected<output::WaveformTrack, Error> Zephyron::generate_waveform(const score::Score& timed,
                                                                        const score::FrameGeometry& geometry,
                                                                        std::span<const float> f0,
                                                                        const output::MelTrack& mel) const {
    output::NoopObserver observer;
    return generate_waveform_track(models.vocoder.get(), timed, geometry, f0, mel, observer,
                                   output::CancellationToken{});
}

std::expected<output::Render, Error> Zephyron::render(const score::Score& score, bool skip_timing) const {
    if (!skip_timing && !models.timing) {
        return std::unexpected(Error{Error::TimingModelUnavailable{}});
    }
    // Starts as a copy because the score as given is still needed after retiming: the pitch stage
    // takes both scores, and the mel stage takes the untimed acoustic labels beside the timed
    // score.
    std::expected<score::Score, Error> timed = score;
    if (skip_timing) {
        logging::emit(logging::Level::Info, kSynthesisTarget, "using score timing; t.bin skipped", {});
    } else {
        timed = apply_timing(score);
        if (!timed) {
            return std::unexpected(std::move(timed.error()));
        }
    }
    // Each geometry of the timed score is computed once, here, and handed to
    // the stages that walk its labels. Label files bound the durations of
    // their labels, not the span of their times: the timing model sets each
    // boundary from the next label's start, so labels far apart come out of
    // it as long as the distance between them, refused here.
    auto geometry = score::render_geometry(timed->labels(), "timed labels");
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    // The acoustic labels are measured apart from the plain ones: pitch and mel walk this
    // geometry, the waveform the other. Both are made before the pitch model runs, so a score that
    // is too long fails before that work.
    auto acoustic_geometry = score::render_geometry(timed->acoustic_labels(), "timed labels");
    if (!acoustic_geometry) {
        return std::unexpected(std::move(acoustic_geometry.error()));
    }
    auto f0 = generate_f0(score, *timed, *acoustic_geometry);
    if (!f0) {
        return std::unexpected(std::move(f0.error()));
    }
    auto mel = generate_mel(score.acoustic_labels(), *timed, *acoustic_geometry, *f0);
    if (!mel) {
        return std::unexpected(std::move(mel.error()));
    }
    auto waveform = generate_waveform(*timed, *geometry, *f0, *mel);
    if (!waveform) {
        return std::unexpected(std::move(waveform.error()));
    }
    // The results are moved out only here, as the stages above borrow the timed score, F0 and mel.
    return output::Render::from_stages(std::move(*timed), std::move(*f0), std::move(*mel),
                                       std::move(*waveform));
}

} // namespace engine::onnx
