/*
 * Turns the chosen provider's row into an ordered list of registrations, with at most one
 * accelerator entry first and the CPU entry appended last on every path.
 */
#include "engine/onnx/provider_plan.h"

#include "base/unicode.h"

#include <fmt/format.h>

namespace engine::onnx {

using studio_protocol::RuntimeProvider;

std::vector<ProviderRegistration>
provider_plan(studio_protocol::InferenceProvider provider, std::uint32_t threads,
              const std::optional<std::filesystem::path>& openvino_cache_dir) {
    const studio_protocol::ProviderRow& row = studio_protocol::provider_row(provider);
    std::vector<ProviderRegistration> plan;
    switch (row.runtime) {
    // Adds nothing, because the entry pushed after the switch already is the CPU one and a second
    // would repeat it.
    case RuntimeProvider::Cpu:
        break;
    case RuntimeProvider::Cuda:
    case RuntimeProvider::Rocm:
        plan.push_back({row.runtime, true, {{"device_id", "0"}}});
        break;
    case RuntimeProvider::MigraphX:
        plan.push_back({row.runtime, true, {}});
        break;
    case RuntimeProvider::OpenVino: {
        ProviderRegistration openvino{row.runtime, true, {}};
        openvino.options.emplace_back("device_type", row.openvino_device);
        openvino.options.emplace_back("num_of_threads", fmt::format("{}", threads));
        openvino.options.emplace_back("disable_dynamic_shapes", "true");
        // Without a cache folder the key is left out altogether, not sent with an empty value.
        if (openvino_cache_dir) {
            openvino.options.emplace_back("cache_dir", base::utf8_lossy(openvino_cache_dir->native()));
        }
        plan.push_back(std::move(openvino));
        break;
    }
    }
    plan.push_back({RuntimeProvider::Cpu, false, {}});
    return plan;
}

} // namespace engine::onnx
