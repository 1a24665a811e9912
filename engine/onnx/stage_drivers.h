// The mel and waveform stages over a whole timed score: s.bin and v.bin run
// phrase by phrase, each phrase placed into one complete track (mel -7,
// samples 0 where nothing runs), with progress twice per run phrase and the
// cancellation flag read before each; a cancel also stops the phrase's run.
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
