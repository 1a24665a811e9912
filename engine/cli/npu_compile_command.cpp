// `npu-compile`: checks the phrase geometry of a static NPU compilation and
// the input plan it would use, then stops: this build has no native NPU
// compiler. The graph file is never opened and no runtime is loaded.
#include "engine/cli/runners.h"
#include "engine/onnx/npu_plan.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace engine::cli {

namespace {

onnx::NpuStage npu_stage(NpuStageArg stage) {
    switch (stage) {
    case NpuStageArg::Timing:
        return onnx::NpuStage::Timing;
    case NpuStageArg::Pitch:
        return onnx::NpuStage::Pitch;
    case NpuStageArg::Melspec:
        return onnx::NpuStage::Melspec;
    case NpuStageArg::Vocoder:
        return onnx::NpuStage::Vocoder;
    }
    return onnx::NpuStage::Timing;
}

// The first failing check, in order: a zero phoneme count, a zero frame
// count, then either count beyond a signed 64-bit shape.
std::optional<onnx::NpuError> geometry_error(std::uint64_t phonemes, std::uint64_t frames) {
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (phonemes == 0) {
        return onnx::NpuError{onnx::NpuError::InvalidGeometry{"phonemes", 0}};
    }
    if (frames == 0) {
        return onnx::NpuError{onnx::NpuError::InvalidGeometry{"frames", 0}};
    }
    if (phonemes > kLargest) {
        return onnx::NpuError{onnx::NpuError::ShapeOverflow{"phonemes", phonemes}};
    }
    if (frames > kLargest) {
        return onnx::NpuError{onnx::NpuError::ShapeOverflow{"frames", frames}};
    }
    return std::nullopt;
}

ErrorChain npu_error(const onnx::NpuError& error, std::string context) {
    return ErrorChain::from_messages({std::move(context), error.message()});
}

} // namespace

RunResult run_npu_compile(NpuCompileArgs args) {
    if (auto invalid = geometry_error(args.phonemes, args.frames)) {
        return std::unexpected(npu_error(*invalid, "validate NPU phrase geometry"));
    }
    auto plan = onnx::NpuStaticPlan::create(npu_stage(args.stage), args.phonemes, args.frames);
    if (!plan) {
        return std::unexpected(npu_error(plan.error(), "build NPU static input plan"));
    }
    std::string inputs = "[";
    for (const onnx::NpuInputShape& shape : plan->inputs) {
        inputs += (inputs.size() > 1 ? ", " : "") + onnx::debug_text(shape);
    }
    inputs += "]";
    logging::emit(logging::Level::Info, kRunnerTarget, "NPU static compilation requested",
                  {{"model", logging::Shown{path_text(args.model)}},
                   {"stage", written_form(args.stage)},
                   {"phonemes", args.phonemes},
                   {"frames", args.frames},
                   {"inputs", logging::Debugged{std::move(inputs)}}});
    return std::unexpected(ErrorChain::from_message(
        "this binary was built without native NPU support; rebuild with `--features npu-native`"));
}

} // namespace engine::cli
