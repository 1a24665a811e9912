// Model sessions: how every session of the engine is built (providers, graph
// optimisation, threads, memory settings), how failures become engine errors,
// and which device a provider runs on.
//
// Sessions need the runtime loaded first (`initialize_runtime`).
#pragma once

#include "engine/error.h"
#include "engine/onnx/load_options.h"
#include "engine/onnx/ort_binding.h"
#include "engine/onnx/provider_plan.h"

#include "base/monotonic_clock.h"
#include "base/read_file.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::onnx {

// The largest model file the engine reads or hands to the runtime: one ONNX
// protobuf holds less than 2 GiB (its size is a signed 32-bit count); larger
// weights live in files of their own, which these models do not use.
inline constexpr base::FileLimit kModelFileLimit{2'147'483'647, "one ONNX model"};

// The graph optimisation level every session gets (the runtime's layout
// level; the "all" level, 99, is not used).
inline constexpr int kGraphOptimizationLevel = 3;

// Whole milliseconds since `start`, as the load logs report them.
std::uint64_t elapsed_ms(base::MonotonicInstant start);

// `Error::ModelLoad`: "failed to load {stage} model {path}: {message}".
Error model_load_error(std::string_view stage, const std::filesystem::path& path, std::string message);
// `Error::Inference`: "{stage} inference failed: {message}".
Error inference_error(std::string_view stage, std::string message);

// Fresh session options with the providers of `provider_plan` registered.
std::expected<SessionOptions, Error>
session_builder(std::string_view stage, const std::filesystem::path& path, std::uint32_t threads,
                studio_protocol::InferenceProvider provider,
                const std::optional<std::filesystem::path>& openvino_cache_dir);

// Adds the settings every session gets, in order: optimisation level 3,
// `threads` intra-op threads, sequential execution, memory pattern off.
std::expected<void, Error> apply_session_settings(std::string_view stage, const std::filesystem::path& path,
                                                  OrtSessionOptions* options, std::uint32_t threads);

// A ready session of the model file at `path`, inside the span
// "onnx.session_load". The file is held to kModelFileLimit (a regular file,
// at most that size) before the runtime opens it: the runtime would wait on
// a named pipe, and read an endless device until memory ran out.
std::expected<Session, Error>
load_session_with_options(std::string_view stage, const std::filesystem::path& path, std::uint32_t threads,
                          studio_protocol::InferenceProvider provider,
                          const std::optional<std::filesystem::path>& openvino_cache_dir);

// As above, with the stage's provider, threads and cache folder from `options`.
std::expected<Session, Error> load_session(std::string_view stage, const std::filesystem::path& path,
                                           const LoadOptions& options);

// The hardware device the runtime reports for `provider`:
// "{vendor} {CPU|GPU|NPU} device-{id}", or "{type} device-{id}" when the vendor
// text is blank; nothing for `OpenVinoAuto`, for a provider with no device, or
// when the runtime cannot list devices.
std::optional<std::string> ort_device_identifier(studio_protocol::InferenceProvider provider);

} // namespace engine::onnx
