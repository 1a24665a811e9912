// The fixed input shapes of one stage model at one phrase geometry, for
// compiling it to an NPU: the per-phrase inputs with their phoneme and frame
// axes pinned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::onnx {

enum class NpuStage : std::uint8_t { Timing, Pitch, Melspec, Vocoder };

struct NpuInputShape {
    std::string_view name; // the model input name
    std::vector<std::int64_t> dimensions;
};

// `NpuInputShape { name: "electron", dimensions: [1, 12] }`
std::string debug_text(const NpuInputShape& shape);

struct NpuError {
    struct InvalidGeometry {
        std::string_view dimension; // "phonemes" or "frames"
        std::size_t value;
    };
    struct ShapeOverflow {
        std::string_view dimension;
        std::size_t value;
    };
    std::variant<InvalidGeometry, ShapeOverflow> value;

    std::string message() const;
};

// `InvalidGeometry { dimension: "frames", value: 0 }`
std::string debug_text(const NpuError& error);

struct NpuStaticPlan {
    std::size_t phonemes = 0;
    std::size_t frames = 0;
    std::vector<NpuInputShape> inputs; // in model input order
    NpuStage stage = NpuStage::Timing;

    // Both counts must fit a signed 64-bit size (phonemes checked first),
    // whatever the stage uses; 0 is accepted.
    static std::expected<NpuStaticPlan, NpuError> create(NpuStage stage, std::size_t phonemes,
                                                         std::size_t frames);
};

} // namespace engine::onnx
