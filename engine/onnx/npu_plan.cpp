/*
 * Lists the inputs of a stage model with a batch of one and the phrase's phoneme and frame counts
 * as fixed dimensions, and renders these shapes and the errors as text. NpuStaticPlan::create
 * checks both counts before narrowing them, then builds the list by stage.
 */
#include "engine/onnx/npu_plan.h"

#include "engine/error.h"

#include <fmt/format.h>

#include <limits>

namespace engine::onnx {

namespace {

// The largest count that keeps its value as a signed 64-bit dimension; one more would turn
// negative in the casts in create.
constexpr std::size_t kLargest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());

} // namespace

std::string debug_text(const NpuInputShape& shape) {
    std::string dims;
    for (std::int64_t d : shape.dimensions) {
        // An empty `dims` marks the first dimension, which gets no comma: 1 and 12 become "1",
        // then "1, 12".
        dims += dims.empty() ? fmt::format("{}", d) : fmt::format(", {}", d);
    }
    return fmt::format("NpuInputShape {{ name: {}, dimensions: [{}] }}", quote_debug(shape.name), dims);
}

std::string NpuError::message() const {
    if (const auto* invalid = std::get_if<InvalidGeometry>(&value)) {
        return fmt::format("NPU {} must be non-zero, got {}", invalid->dimension, invalid->value);
    }
    const auto& overflow = std::get<ShapeOverflow>(value);
    return fmt::format("NPU {} {} exceeds OpenVINO shape limits", overflow.dimension, overflow.value);
}

std::string debug_text(const NpuError& error) {
    if (const auto* invalid = std::get_if<NpuError::InvalidGeometry>(&error.value)) {
        return fmt::format("InvalidGeometry {{ dimension: {}, value: {} }}", quote_debug(invalid->dimension),
                           invalid->value);
    }
    const auto& overflow = std::get<NpuError::ShapeOverflow>(error.value);
    return fmt::format("ShapeOverflow {{ dimension: {}, value: {} }}", quote_debug(overflow.dimension),
                       overflow.value);
}

// For Melspec with 12 phonemes and 200 frames the plan holds five inputs of [1, 12], then stau and
// photon at [1, 200]. Vocoder with the same counts has the single input [1, 200, 101].
std::expected<NpuStaticPlan, NpuError> NpuStaticPlan::create(NpuStage stage, std::size_t phonemes,
                                                             std::size_t frames) {
    if (phonemes > kLargest) {
        return std::unexpected(NpuError{NpuError::ShapeOverflow{"phonemes", phonemes}});
    }
    if (frames > kLargest) {
        return std::unexpected(NpuError{NpuError::ShapeOverflow{"frames", frames}});
    }
    const auto p = static_cast<std::int64_t>(phonemes);
    const auto f = static_cast<std::int64_t>(frames);
    std::vector<NpuInputShape> inputs;
    if (stage == NpuStage::Vocoder) {
        // Each frame is a row of 100 mel values and one F0 value, hence 101.
        inputs.push_back({"input", {1, f, 101}});
    } else {
        // The shapes keep views of these names, not copies, so they have to be literals or other
        // text that outlives the plan.
        for (std::string_view name : {"electron", "muon", "tau", "selectron"}) {
            inputs.push_back({name, {1, p}});
        }
        if (stage != NpuStage::Timing) {
            inputs.push_back({"smuon", {1, p}});
            inputs.push_back({"stau", {1, f}});
        }
        if (stage == NpuStage::Melspec) {
            inputs.push_back({"photon", {1, f}});
        }
    }
    // Filled by position: phonemes and frames have the same type, so swapping them would still
    // compile.
    return NpuStaticPlan{phonemes, frames, std::move(inputs), stage};
}

} // namespace engine::onnx
