// Finding the ONNX Runtime library and loading it into the process, once.
//
// `resolve_runtime` picks the file: an explicit path, else the variable
// QUILLSTONE_ORT_LIB, else a library beside the running executable (in its
// folder for the CPU and CUDA builds, in "rocm", "migraphx" or "openvino"
// inside it for those builds). `initialize_runtime` loads the picked file and
// commits the environment; after that the process never switches library.
//
// Errors are chains: the outermost message, then the system's or the loader's
// error as its cause.
#pragma once

#include "engine/error.h"

#include "studio_protocol/inference_provider.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace engine::onnx {

inline constexpr const char* kOrtLibraryVariable = "QUILLSTONE_ORT_LIB";

enum class RuntimeSource { Explicit, Environment, Bundled };

// "Explicit", "Environment", "Bundled".
std::string_view debug_name(RuntimeSource source);

struct ResolvedRuntime {
    RuntimeSource source = RuntimeSource::Explicit;
    std::filesystem::path path; // canonical, absolute
};

// The folder beside the executable searched for `provider`'s build, relative
// to the executable's folder ("" for the CPU and CUDA builds).
std::filesystem::path bundled_runtime_folder(studio_protocol::InferenceProvider provider);

// Decides which library to load; loads nothing. Logs "ONNX Runtime resolved".
std::expected<ResolvedRuntime, ErrorChain>
resolve_runtime(const std::optional<std::filesystem::path>& explicit_path,
                studio_protocol::InferenceProvider provider);

// Loads the library at `path` (the canonical path from `resolve_runtime`) and
// commits the environment "quillstone" the first time; later calls with the
// same path succeed at once, calls with another path fail. Safe to call from
// several threads: the first call loads, the others wait and find it done.
std::expected<void, ErrorChain> initialize_runtime(const std::filesystem::path& path);

} // namespace engine::onnx
