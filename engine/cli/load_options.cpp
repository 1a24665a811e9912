#include "engine/cli/load_options.h"

#include "base/numeric.h"

#include <algorithm>

namespace engine::cli {

namespace {

std::optional<onnx::ComputeProvider> compute_provider(const std::optional<Provider>& provider) {
    if (!provider) {
        return std::nullopt;
    }
    return compute_provider(*provider);
}

} // namespace

onnx::ComputeProvider compute_provider(Provider provider) {
    switch (provider) {
    case Provider::Cpu:
        return onnx::ComputeProvider::Cpu;
    case Provider::Cuda:
        return onnx::ComputeProvider::Cuda;
    case Provider::Rocm:
        return onnx::ComputeProvider::Rocm;
    case Provider::MigraphX:
        return onnx::ComputeProvider::MigraphX;
    case Provider::OpenvinoCpu:
        return onnx::ComputeProvider::OpenVinoCpu;
    case Provider::OpenvinoGpu:
        return onnx::ComputeProvider::OpenVinoGpu;
    case Provider::OpenvinoNpu:
        return onnx::ComputeProvider::OpenVinoNpu;
    case Provider::OpenvinoAuto:
        return onnx::ComputeProvider::OpenVinoAuto;
    }
    return onnx::ComputeProvider::Cpu;
}

onnx::LoadOptions load_options(const ModelArgs& model) {
    onnx::LoadOptions options;
    options.ort_lib = model.ort_lib;
    options.openvino_cache_dir = model.openvino_cache_dir;
    // The parser guarantees at least one thread.
    options.threads = base::saturating_cast<std::uint32_t>(model.threads);
    options.provider = compute_provider(model.provider);
    options.timing_provider = compute_provider(model.timing_provider);
    options.pitch_provider = compute_provider(model.pitch_provider);
    options.melspec_provider = compute_provider(model.melspec_provider);
    options.vocoder_provider = compute_provider(model.vocoder_provider);
    options.load_timing_model = true;
    return options;
}

std::optional<float> tone_weight_from_percent(float percent) {
    // NaN fails the comparison too.
    if (!(percent > 0.0f)) {
        return std::nullopt;
    }
    return std::min(percent / 100.0f, 1.0f);
}

} // namespace engine::cli
