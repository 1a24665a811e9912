// The execution provider a stage runs on, and the plan of runtime providers
// and options that a session build registers for it.
//
// The plan is plain data, so that what each accelerator would be given can be
// checked on a machine that has none; session.cpp applies it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::onnx {

enum class ComputeProvider {
    Cpu,
    Cuda,
    Rocm,
    MigraphX,
    OpenVinoCpu,
    OpenVinoGpu,
    OpenVinoNpu,
    OpenVinoAuto,
};

// The variant name ("Cpu", "OpenVinoAuto"), as logged.
std::string_view debug_name(ComputeProvider provider);

bool is_openvino(ComputeProvider provider);

// One runtime provider to register.
enum class RuntimeProvider { Cpu, Cuda, Rocm, MigraphX, OpenVino };

struct ProviderRegistration {
    RuntimeProvider provider = RuntimeProvider::Cpu;
    // A fatal registration that fails fails the session build; a lenient one
    // is the runtime's own business.
    bool fatal = false;
    std::vector<std::pair<std::string, std::string>> options; // key/value texts, in order
};

// The registrations for a stage, in order: the accelerator (fatal) with its
// options, then the CPU provider (lenient) for what the accelerator does not
// take; only the CPU provider for `Cpu`.
std::vector<ProviderRegistration>
provider_plan(ComputeProvider provider, std::uint32_t threads,
              const std::optional<std::filesystem::path>& openvino_cache_dir);

} // namespace engine::onnx
