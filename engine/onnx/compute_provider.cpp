/*
 * Maps a compute provider to its log name, its OpenVINO device and the ordered list of runtime
 * registrations for a session. provider_plan only builds data and registers nothing itself, so the
 * result depends on its arguments alone.
 */
#include "engine/onnx/compute_provider.h"

#include "base/unicode.h"

#include <fmt/format.h>

namespace engine::onnx {

std::string_view debug_name(ComputeProvider provider) {
    switch (provider) {
    case ComputeProvider::Cpu:
        return "Cpu";
    case ComputeProvider::Cuda:
        return "Cuda";
    case ComputeProvider::Rocm:
        return "Rocm";
    case ComputeProvider::MigraphX:
        return "MigraphX";
    case ComputeProvider::OpenVinoCpu:
        return "OpenVinoCpu";
    case ComputeProvider::OpenVinoGpu:
        return "OpenVinoGpu";
    case ComputeProvider::OpenVinoNpu:
        return "OpenVinoNpu";
    case ComputeProvider::OpenVinoAuto:
        return "OpenVinoAuto";
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return "Cpu";
}

bool is_openvino(ComputeProvider provider) {
    return provider == ComputeProvider::OpenVinoCpu || provider == ComputeProvider::OpenVinoGpu ||
           provider == ComputeProvider::OpenVinoNpu || provider == ComputeProvider::OpenVinoAuto;
}

namespace {

std::string_view openvino_device(ComputeProvider provider) {
    switch (provider) {
    case ComputeProvider::OpenVinoGpu:
        return "GPU";
    case ComputeProvider::OpenVinoNpu:
        return "NPU";
    case ComputeProvider::OpenVinoAuto:
        return "AUTO";
    default:
        // OpenVinoCpu lands here; provider_plan calls this for the four OpenVINO variants and no
        // others.
        return "CPU";
    }
}

} // namespace

std::vector<ProviderRegistration>
provider_plan(ComputeProvider provider, std::uint32_t threads,
              const std::optional<std::filesystem::path>& openvino_cache_dir) {
    std::vector<ProviderRegistration> plan;
    switch (provider) {
    case ComputeProvider::Cpu:
        // Nothing to add: the CPU entry after the switch is the whole plan.
        break;
    case ComputeProvider::Cuda:
        plan.push_back({RuntimeProvider::Cuda, true, {{"device_id", "0"}}});
        break;
    case ComputeProvider::Rocm:
        plan.push_back({RuntimeProvider::Rocm, true, {{"device_id", "0"}}});
        break;
    case ComputeProvider::MigraphX:
        plan.push_back({RuntimeProvider::MigraphX, true, {}});
        break;
    case ComputeProvider::OpenVinoCpu:
    case ComputeProvider::OpenVinoGpu:
    case ComputeProvider::OpenVinoNpu:
    case ComputeProvider::OpenVinoAuto: {
        // OpenVinoGpu with 4 threads gives device_type GPU, num_of_threads 4 and
        // disable_dynamic_shapes true. `threads` is used in this branch alone.
        ProviderRegistration openvino{RuntimeProvider::OpenVino, true, {}};
        openvino.options.emplace_back("device_type", openvino_device(provider));
        openvino.options.emplace_back("num_of_threads", fmt::format("{}", threads));
        openvino.options.emplace_back("disable_dynamic_shapes", "true");
        // Without a directory the key is left out, not set to an empty text.
        if (openvino_cache_dir) {
            openvino.options.emplace_back("cache_dir", base::utf8_lossy(openvino_cache_dir->native()));
        }
        plan.push_back(std::move(openvino));
        break;
    }
    }
    // Runs for each provider and must stay last, so that the accelerator is listed ahead of the
    // CPU.
    plan.push_back({RuntimeProvider::Cpu, false, {}});
    return plan;
}

} // namespace engine::onnx
