// The execution provider that runs one inference stage.
#pragma once

#include <cstdint>
#include <string_view>

namespace editor::settings {

enum class InferenceProvider : std::uint8_t {
    Cpu,
    Cuda,
    Rocm,
    MigraphX,
    OpenVinoCpu,
    OpenVinoGpu,
    OpenVinoNpu,
    OpenVinoAuto,
};

// The provider's name in the render settings sent to the engine: "cpu",
// "cuda", "rocm", "migraphx", "openvino_cpu", "openvino_gpu", "openvino_npu",
// "openvino_auto".
std::string_view engine_name(InferenceProvider provider);

} // namespace editor::settings
