// Rendering a whole score in one call: timing (t.bin, or the score's own),
// F0 (p.bin and the post-pitch chain of the bundle), mel and waveform.
//
//   auto set = ModelSet::load(model_dir, options);
//   Zephyron zephyron{std::move(*set)};
//   auto render = zephyron.render(score, /*skip_timing=*/false);
#pragma once

#include "engine/error.h"
#include "engine/onnx/model_set.h"
#include "engine/output/render.h"
#include "engine/score/frames.h"
#include "engine/score/score.h"

#include <expected>
#include <span>
#include <vector>

namespace engine::onnx {

struct Zephyron {
    ModelSet models;

    // No progress, no metrics, no cancellation; the first error ends it. A
    // timing phrase's failure is wrapped with the phrase and its labels.
    std::expected<output::Render, Error> render(const score::Score& score, bool skip_timing) const;

    // The score retimed phrase by phrase by t.bin.
    std::expected<score::Score, Error> apply_timing(const score::Score& score) const;
    // The stages after timing take the frame geometry the render computed
    // once for the timed score: of its acoustic labels for F0 and mel, of its
    // labels for the waveform.
    //
    // The selected F0: p.bin on each sung phrase's checked inputs, the
    // bundle's chain over that phrase, then the next phrase.
    std::expected<std::vector<float>, Error> generate_f0(const score::Score& score, const score::Score& timed,
                                                         const score::FrameGeometry& geometry) const;
    std::expected<output::MelTrack, Error> generate_mel(std::span<const score::Label> untimed_labels,
                                                        const score::Score& timed,
                                                        const score::FrameGeometry& geometry,
                                                        std::span<const float> f0) const;
    std::expected<output::WaveformTrack, Error> generate_waveform(const score::Score& timed,
                                                                  const score::FrameGeometry& geometry,
                                                                  std::span<const float> f0,
                                                                  const output::MelTrack& mel) const;
};

} // namespace engine::onnx
