#pragma once

#include <string_view>

namespace engine::onnx {

// The log target of the model sessions and runners.
inline constexpr std::string_view kLogTarget = "quillstone::onnx";
// The log target of the whole-score render and its timing stage.
inline constexpr std::string_view kSynthesisTarget = "quillstone::synthesis";

} // namespace engine::onnx
