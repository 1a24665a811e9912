#pragma once

#include <string_view>

namespace engine::onnx {

// The log target of the model sessions and runners.
inline constexpr std::string_view kLogTarget = "quillstone::onnx";

} // namespace engine::onnx
