// The plan of runtime providers and options that a session build registers
// for a stage's provider.
//
// The plan is plain data, so that what each accelerator would be given can be
// checked on a machine that has none; session.cpp applies it.
#pragma once

#include "studio_protocol/inference_provider.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::onnx {

// One runtime provider to register.
struct ProviderRegistration {
    studio_protocol::RuntimeProvider provider = studio_protocol::RuntimeProvider::Cpu;
    // A fatal registration that fails fails the session build; a lenient one
    // is the runtime's own business.
    bool fatal = false;
    std::vector<std::pair<std::string, std::string>> options; // key/value texts, in order
};

// The registrations for a stage, in order: the accelerator (fatal) with its
// options, then the CPU provider (lenient) for what the accelerator does not
// take; only the CPU provider for `Cpu`.
std::vector<ProviderRegistration>
provider_plan(studio_protocol::InferenceProvider provider, std::uint32_t threads,
              const std::optional<std::filesystem::path>& openvino_cache_dir);

} // namespace engine::onnx
