// The execution providers an inference stage can run on, and every way the
// two programs spell, group and run each of them, one row a provider.
//
// The editor keeps a provider in its settings file and writes it by name into
// the render settings and track definitions that the engine reads; the engine
// also takes it on its command line, names it in its logs and hands it to the
// inference runtime. All of those texts are in the rows below and are looked
// up there: through `provider_row` from a provider, through `find_provider`
// from a text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace studio_protocol {

// In the order of the settings file's variants (their index there).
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

// The accelerator families the settings offer providers by.
enum class ProviderFamily : std::uint8_t { Cpu, OpenVino, Cuda, Rocm };

// The runtime's execution provider that a provider registers, and so the
// build of the runtime that serves it.
enum class RuntimeProvider : std::uint8_t { Cpu, Cuda, Rocm, MigraphX, OpenVino };

// The kind of hardware device a provider runs on; RuntimeChosen when the
// runtime picks one itself.
enum class ProviderDevice : std::uint8_t { Cpu, Gpu, Npu, RuntimeChosen };

struct ProviderRow {
    InferenceProvider provider;
    // "openvino_cpu": in track definitions and render settings, the
    // editor's engine name of the provider.
    std::string_view name;
    // "open_vino_cpu": the identifier in the settings file.
    std::string_view settings_name;
    // "openvino-cpu": the engine's command-line value.
    std::string_view written_form;
    // "OpenVinoCpu": as the engine's session logs print it.
    std::string_view debug_name;
    // "OpenvinoCpu": as the engine's command-line events print it.
    std::string_view command_line_debug_name;
    ProviderFamily family;
    RuntimeProvider runtime;
    // "OpenVINOExecutionProvider": the runtime's name of its provider.
    std::string_view runtime_name;
    ProviderDevice device;
    // "CPU", "GPU", "NPU", "AUTO": the OpenVINO device type; empty for the
    // providers that are not OpenVINO.
    std::string_view openvino_device;
    // The folder beside the engine's executable that holds the runtime build
    // serving the provider; empty for the executable's own folder.
    std::string_view bundled_folder;
};

// Columns: provider, name, settings name, written form, debug name,
// command-line debug name, family, runtime provider, runtime name, device,
// OpenVINO device, bundled folder.
inline constexpr std::array<ProviderRow, 8> kProviderRows = {{
    {InferenceProvider::Cpu, "cpu", "cpu", "cpu", "Cpu", "Cpu", ProviderFamily::Cpu, RuntimeProvider::Cpu,
     "CPUExecutionProvider", ProviderDevice::Cpu, "", ""},
    {InferenceProvider::Cuda, "cuda", "cuda", "cuda", "Cuda", "Cuda", ProviderFamily::Cuda,
     RuntimeProvider::Cuda, "CUDAExecutionProvider", ProviderDevice::Gpu, "", ""},
    {InferenceProvider::Rocm, "rocm", "rocm", "rocm", "Rocm", "Rocm", ProviderFamily::Rocm,
     RuntimeProvider::Rocm, "ROCMExecutionProvider", ProviderDevice::Gpu, "", "rocm"},
    {InferenceProvider::MigraphX, "migraphx", "migraph_x", "migraph-x", "MigraphX", "MigraphX",
     ProviderFamily::Rocm, RuntimeProvider::MigraphX, "MIGraphXExecutionProvider", ProviderDevice::Gpu, "",
     "migraphx"},
    {InferenceProvider::OpenVinoCpu, "openvino_cpu", "open_vino_cpu", "openvino-cpu", "OpenVinoCpu",
     "OpenvinoCpu", ProviderFamily::OpenVino, RuntimeProvider::OpenVino, "OpenVINOExecutionProvider",
     ProviderDevice::Cpu, "CPU", "openvino"},
    {InferenceProvider::OpenVinoGpu, "openvino_gpu", "open_vino_gpu", "openvino-gpu", "OpenVinoGpu",
     "OpenvinoGpu", ProviderFamily::OpenVino, RuntimeProvider::OpenVino, "OpenVINOExecutionProvider",
     ProviderDevice::Gpu, "GPU", "openvino"},
    {InferenceProvider::OpenVinoNpu, "openvino_npu", "open_vino_npu", "openvino-npu", "OpenVinoNpu",
     "OpenvinoNpu", ProviderFamily::OpenVino, RuntimeProvider::OpenVino, "OpenVINOExecutionProvider",
     ProviderDevice::Npu, "NPU", "openvino"},
    {InferenceProvider::OpenVinoAuto, "openvino_auto", "open_vino_auto", "openvino-auto", "OpenVinoAuto",
     "OpenvinoAuto", ProviderFamily::OpenVino, RuntimeProvider::OpenVino, "OpenVINOExecutionProvider",
     ProviderDevice::RuntimeChosen, "AUTO", "openvino"},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < kProviderRows.size(); ++i) {
            if (static_cast<std::size_t>(kProviderRows[i].provider) != i) {
                return false;
            }
        }
        return true;
    }(),
    "one row a provider, in the enumeration's order");

// Every provider, in order.
inline constexpr std::array<InferenceProvider, kProviderRows.size()> kInferenceProviders = [] {
    std::array<InferenceProvider, kProviderRows.size()> providers{};
    for (std::size_t i = 0; i < providers.size(); ++i) {
        providers[i] = kProviderRows[i].provider;
    }
    return providers;
}();

// The provider's row; a value outside the enumeration gets the CPU's.
constexpr const ProviderRow& provider_row(InferenceProvider provider) {
    const auto index = static_cast<std::size_t>(provider);
    return index < kProviderRows.size() ? kProviderRows[index] : kProviderRows[0];
}

// The provider whose text in `column` is exactly `text`, or none.
constexpr std::optional<InferenceProvider> find_provider(std::string_view ProviderRow::*column,
                                                         std::string_view text) {
    for (const ProviderRow& row : kProviderRows) {
        if (row.*column == text) {
            return row.provider;
        }
    }
    return std::nullopt;
}

} // namespace studio_protocol
