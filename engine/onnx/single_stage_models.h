// The single-stage models of the command line's `timing` and `vocode`
// commands: t.bin over every sung phrase of a whole score, and v.bin over
// complete mel and F0 arrays as one phrase. Each loads only its own model
// file, so a stage runs without the bundle's other files being valid.
#pragma once

#include "engine/error.h"
#include "engine/onnx/load_options.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/ort_binding.h"
#include "engine/onnx/stage_drivers.h"
#include "engine/output/render_observer.h"
#include "engine/score/score.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

namespace engine::onnx {

struct TimingModel {
    Session session; // t.bin, checked against the timing contract
    std::uint8_t bottom_key = 0;
    std::uint8_t top_key = 0;

    // The singer range of "info.toml", the runtime, then "t.bin" of
    // `model_dir` on the timing provider, checked against its contract.
    static std::expected<TimingModel, Error> load(const std::filesystem::path& model_dir,
                                                  const LoadOptions& options);

    // `retime_score` on this model, reporting to no one.
    std::expected<score::Score, Error> infer(const score::Score& score) const;
};

struct VocoderModel {
    Session session; // v.bin, checked against the vocoder contract

    // The runtime, then "v.bin" of `model_dir` (or its OpenVINO copy) on the
    // vocoder provider, checked against its contract; no "info.toml".
    static std::expected<VocoderModel, Error> load(const std::filesystem::path& model_dir,
                                                   const LoadOptions& options);

    // 480 samples a frame for 100 mel values and one F0 value a frame; the
    // inputs are checked (counts, finite values) before any run.
    std::expected<std::vector<float>, Error> infer(std::span<const float> mel,
                                                   std::span<const float> f0) const;
};

} // namespace engine::onnx
