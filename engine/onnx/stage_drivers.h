// The timing, mel and waveform stages over a whole score, one driver each,
// serving the whole-score render, the single-stage models and the studio's
// sections alike. Timing: t.bin over each sung phrase, its corrections
// applied to the score. Mel and waveform: s.bin and v.bin run phrase by
// phrase, each phrase placed into one complete track (mel -7, samples 0 where
// nothing runs), with progress twice per run phrase and the cancellation flag
// read before each; a cancel also stops the phrase's run. (The pitch stage's
// driver is walk_pitch_track, pitch_track.h.)
#pragma once

#include "engine/error.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/ort_binding.h"
#include "engine/output/cancellation.h"
#include "engine/output/render.h"
#include "engine/output/render_observer.h"
#include "engine/score/frames.h"
#include "engine/score/score.h"

#include <expected>
#include <span>

namespace engine::onnx {

// How a timing run names its failures.
enum class TimingErrors {
    // The runner's: a phrase's failure as it is, a wrong count of corrections
    // with the count in decimal, the retiming's failure wrapped as
    // TimingApplication.
    Runner,
    // The whole-score render's: every sung phrase in the span "timing.phrase"
    // with its events, a phrase's failure wrapped with the phrase and its
    // labels, both counts as "{} corrections", the retiming's failure as it
    // is.
    PerPhrase,
};

// The whole-score timing run: t.bin once per sung phrase of `score`, the
// corrections of all other labels 0, applied to the score. Each run reports
// one Timing metric to `observer`, and a cancel of the observer's job stops
// the run going on. A phrase must give one finite correction per label.
std::expected<score::Score, Error> retime_score(OrtSession* timing, SingerRange range,
                                                const score::Score& score, output::RenderObserver& observer,
                                                TimingErrors errors = TimingErrors::Runner);

// s.bin over the timed score's sung acoustic phrases; `geometry` is the
// frame geometry of the timed acoustic labels, and `f0` and the untimed
// acoustic labels must cover that track.
std::expected<output::MelTrack, Error>
generate_mel_track(OrtSession* melspec, SingerRange range, std::span<const score::Label> untimed_labels,
                   const score::Score& timed, const score::FrameGeometry& geometry, std::span<const float> f0,
                   output::RenderObserver& observer, const output::CancellationToken& token);

// v.bin over the timed score's sung phrases; `geometry` is the frame
// geometry of the timed labels, and `f0` and `mel` must cover that track.
// Each phrase is edge-shaped before it is placed.
std::expected<output::WaveformTrack, Error>
generate_waveform_track(OrtSession* vocoder, const score::Score& timed, const score::FrameGeometry& geometry,
                        std::span<const float> f0, const output::MelTrack& mel,
                        output::RenderObserver& observer, const output::CancellationToken& token);

// Silences the first and last 240 samples (5 ms) of a vocoded phrase and
// fades the next up to 240 samples on each side in with (j / fade)^2.
void shape_phrase_edges(std::span<float> samples);

} // namespace engine::onnx
