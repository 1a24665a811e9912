// The input arrays of one phrase, their checks, the borrowed tensor views the
// runtime reads them through, and reading a model's output back as checked
// floats.
//
// Arrays are built from the engine score's labels: phoneme ids (1..=40),
// note F0 in Hz, durations in seconds and onset ordinals (0..=7) per phoneme,
// and for the acoustic stages the 1-based phoneme of every 10 ms frame.
#pragma once

#include "engine/error.h"
#include "engine/onnx/ort_binding.h"
#include "engine/score/label.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::onnx {

// The t.bin inputs of a phrase of P labels; each array holds P values.
struct TimingInputs {
    std::vector<std::int64_t> phoneme_ids;
    std::vector<float> score_f0;        // Hz
    std::vector<float> score_durations; // seconds
    std::vector<std::int64_t> ordinals;
};

// The p.bin and s.bin inputs of a phrase: five arrays of P values and the
// frame alignment of F values.
struct AcousticInputs {
    std::vector<std::int64_t> phoneme_ids;
    std::vector<float> timed_durations; // seconds, after timing
    std::vector<float> score_f0;        // Hz
    std::vector<float> score_durations; // seconds, as written
    std::vector<std::int64_t> ordinals;
    std::vector<std::int64_t> alignment; // 1-based phoneme index per frame

    // (P, F) when every array is sized and every value in range; the first
    // failing check decides the error.
    std::expected<std::pair<std::size_t, std::size_t>, Error> validate() const;
};

// Whether ids lie in 1..=40, ordinals in 0..=7, score F0 values are finite
// and not negative (-0.0 passes) and score durations finite and positive.
bool phoneme_conditioning_valid(std::span<const std::int64_t> phoneme_ids,
                                std::span<const std::int64_t> ordinals, std::span<const float> score_f0,
                                std::span<const float> score_durations);

// Builds the arrays without checking their values; P may be 0.
std::expected<TimingInputs, Error> timing_inputs(std::span<const score::Label> labels,
                                                 std::uint8_t bottom_key, std::uint8_t top_key);
std::expected<AcousticInputs, Error> acoustic_inputs(std::span<const score::Label> score_labels,
                                                     std::span<const score::Label> timed_labels,
                                                     std::size_t frames, std::uint8_t bottom_key,
                                                     std::uint8_t top_key);

// A [rows, columns] CPU tensor view of `values`, which must hold exactly
// rows * columns values and outlive the view. Refusals are `Error::Inference`.
std::expected<Value, Error> tensor_ref(std::string_view stage, std::array<std::size_t, 2> shape,
                                       std::span<const float> values);
std::expected<Value, Error> tensor_ref(std::string_view stage, std::array<std::size_t, 2> shape,
                                       std::span<const std::int64_t> values);

// The outputs of one finished run, by name.
struct RunOutputs {
    std::vector<std::string> names;
    std::vector<Value> values;
};

// Runs `session` once on the named inputs and returns all its outputs.
// Failures are `Error::Inference` for `stage`. A stop requested on `stop`
// while the run is going on (or before it starts) ends it at the runtime's
// next step, and the run fails with `Error::Cancelled`.
std::expected<RunOutputs, Error> run_session(std::string_view stage, OrtSession* session,
                                             std::span<const char* const> input_names,
                                             std::span<const OrtValue* const> inputs,
                                             const std::stop_token& stop = {});

// A checked output: its dimensions and a copy of its values.
struct FiniteOutput {
    std::vector<std::int64_t> dims;
    std::vector<float> values;
};

// A checked output read in place: its values are the runtime's own output
// memory, ours to change and valid while the outputs they belong to live.
struct FiniteView {
    std::vector<std::int64_t> dims;
    std::span<float> values;
};

// Reads the output `name` of `outputs`: present, f32 in CPU memory, no
// negative dimension, as many values as the dimensions say, all finite.
std::expected<FiniteView, Error> view_finite(std::string_view stage, const RunOutputs& outputs,
                                             std::string_view name);
// The same with the values copied out.
std::expected<FiniteOutput, Error> extract_finite(std::string_view stage, const RunOutputs& outputs,
                                                  std::string_view name);

// Succeeds only when `actual` equals `expected` axis by axis.
std::expected<void, Error> require_actual_shape(std::string_view stage, std::span<const std::int64_t> actual,
                                                std::span<const std::size_t> expected);

} // namespace engine::onnx
