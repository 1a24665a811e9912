/*
 * Maps each inference provider to the fixed text name the engine takes.
 */
#include "editor/settings/inference_provider.h"

namespace editor::settings {

std::string_view engine_name(InferenceProvider provider) {
    switch (provider) {
    case InferenceProvider::Cpu:
        return "cpu";
    case InferenceProvider::Cuda:
        return "cuda";
    case InferenceProvider::Rocm:
        return "rocm";
    case InferenceProvider::MigraphX:
        return "migraphx";
    case InferenceProvider::OpenVinoCpu:
        return "openvino_cpu";
    case InferenceProvider::OpenVinoGpu:
        return "openvino_gpu";
    case InferenceProvider::OpenVinoNpu:
        return "openvino_npu";
    case InferenceProvider::OpenVinoAuto:
        return "openvino_auto";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the views
    // returned refer to string literals and never expire.
    return "cpu";
}

} // namespace editor::settings
