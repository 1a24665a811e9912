// A loaded voice-model bundle: "info.toml" with the singer range and the four
// stage sessions, each checked against its stage contract, with the
// post-pitch settings the render carries along.
//
//   auto set = ModelSet::load(model_dir, options);
//   auto timing = set->infer_timing(phrase_labels);
//
// The per-phrase runners are static: the single-stage models and the studio
// sections run them on sessions of their own.
#pragma once

#include "engine/error.h"
#include "engine/hooks/pitch_expression.h"
#include "engine/hooks/post_pitch_settings.h"
#include "engine/onnx/load_options.h"
#include "engine/onnx/ort_binding.h"
#include "engine/onnx/phrase_tensors.h"
#include "engine/output/render_observer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

namespace engine::onnx {

struct SingerRange {
    std::uint8_t bottom_key = 0;
    std::uint8_t top_key = 0;
};

// Reads "info.toml" in `model_dir`: integer keys `bottom_key` and `top_key`,
// 0 <= bottom_key <= top_key <= 127. Failures are `Error::SingerMetadata`.
std::expected<SingerRange, Error> load_singer_range(const std::filesystem::path& model_dir);

// Resolves and initialises the runtime library for the options: the
// OpenVINO build when the first stage (timing, pitch, melspec, vocoder) with
// an OpenVINO provider asks for it, else the general provider's. Failures
// are `Error::NativeRuntimeLoad` with the library path when known.
std::expected<void, Error> load_runtime(const std::filesystem::path& model_dir, const LoadOptions& options);

class ModelSet final : public output::PhraseInference {
public:
    // Loads the bundle in `model_dir`: the singer range, the runtime, the
    // OpenVINO copies where a stage needs them, the sessions (t, p, s, v) and
    // their contracts, then the pitch-expression text.
    static std::expected<ModelSet, Error> load(const std::filesystem::path& model_dir,
                                               const LoadOptions& options);

    // Each runner stops when a stop is requested on `stop` during its run,
    // and fails with `Error::Cancelled` (run_session).
    //
    // One phrase through t.bin: the first P values of `gluon`, in seconds.
    static std::expected<std::vector<float>, Error>
    run_timing(OrtSession* session, const TimingInputs& inputs, const std::stop_token& stop = {});
    // One phrase through p.bin: F values of F0 in Hz; below 40 Hz becomes 0,
    // above 2000 Hz becomes 2000.
    static std::expected<std::vector<float>, Error> run_pitch(OrtSession* session,
                                                              const AcousticInputs& inputs,
                                                              std::size_t phonemes, std::size_t frames,
                                                              const std::stop_token& stop = {});
    // One phrase through s.bin: F x 100 mel values clamped into [-7, 1].
    static std::expected<std::vector<float>, Error>
    run_melspec_session(OrtSession* session, const AcousticInputs& inputs, std::size_t phonemes,
                        std::size_t frames, std::span<const float> f0, const std::stop_token& stop = {});
    // One phrase through v.bin: rows of 100 mel values and the F0, as many as
    // there are both of (a partial mel frame is ignored); F x 480 samples.
    static std::expected<std::vector<float>, Error> run_vocoder(OrtSession* session, std::size_t frames,
                                                                std::span<const float> mel,
                                                                std::span<const float> f0,
                                                                const std::stop_token& stop = {});
    // The same samples left where the runtime wrote them, for a caller that
    // puts them in place itself: a long phrase is not held twice.
    struct VocoderSamples {
        RunOutputs outputs;
        std::span<float> samples; // in `outputs`
    };
    static std::expected<VocoderSamples, Error> run_vocoder_in_place(OrtSession* session, std::size_t frames,
                                                                     std::span<const float> mel,
                                                                     std::span<const float> f0,
                                                                     const std::stop_token& stop = {});

    // The phrase's timing values through the bundle's own t.bin.
    std::expected<std::vector<float>, Error> infer_timing(std::span<const score::Label> labels) override;

    std::uint8_t bottom_key = 0;
    std::uint8_t top_key = 0;
    std::optional<Session> timing; // absent when loaded without it
    Session pitch;
    Session melspec;
    Session vocoder;
    hooks::PostPitchSettings post_pitch;
    std::optional<hooks::PitchExpressionPlan> pitch_expression; // post_pitch's, read
};

} // namespace engine::onnx
