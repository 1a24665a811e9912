// The process's one binding to ONNX Runtime: the shared library opened with
// dlopen (never linked), its C API table at the highest version the library
// grants, and the process-wide environment, whose log goes to our logging under
// the target "onnxruntime" (the runtime's own logger writes coloured text to
// standard error, which would break the engine's JSON log lines).
//
// Everything else of the inference code reaches the runtime through `ort()`,
// after `initialize_runtime` (runtime.h) has loaded it.
#pragma once

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace engine::onnx {

// The oldest C API version the engine can work with (the OpenVINO provider's
// key/value registration); devices are listed only from version 22 on.
inline constexpr std::uint32_t kBaselineApiVersion = 17;
inline constexpr std::uint32_t kDeviceListApiVersion = 22;

// Opens the library and binds its API, once per process: when a library is
// already bound, nothing happens. The error is the loader's or binding's own
// text (the caller adds its context).
std::expected<void, std::string> bind_library(const std::filesystem::path& path);

// Whether a library is bound, and its API (valid only when bound).
bool library_bound();
const OrtApi& ort();
// The C API version the bound library granted.
std::uint32_t api_version();

// Creates the process-wide environment named `name` with the forwarding
// logger. False, and nothing created, when one exists already; the error is the
// runtime's message.
std::expected<bool, std::string> commit_environment(const char* name);
// The environment, or null before `commit_environment`.
OrtEnv* environment();

// The message of a failed call's status, which it releases. Null means success
// and gives "".
std::string take_status_message(OrtStatus* status);

// Owners of the runtime's objects, released through the bound API.
struct SessionReleaser {
    void operator()(OrtSession* session) const { ort().ReleaseSession(session); }
};
struct SessionOptionsReleaser {
    void operator()(OrtSessionOptions* options) const { ort().ReleaseSessionOptions(options); }
};
struct ValueReleaser {
    void operator()(OrtValue* value) const { ort().ReleaseValue(value); }
};
struct TypeInfoReleaser {
    void operator()(OrtTypeInfo* info) const { ort().ReleaseTypeInfo(info); }
};
struct TensorInfoReleaser {
    void operator()(OrtTensorTypeAndShapeInfo* info) const { ort().ReleaseTensorTypeAndShapeInfo(info); }
};
struct MemoryInfoReleaser {
    void operator()(OrtMemoryInfo* info) const { ort().ReleaseMemoryInfo(info); }
};
struct RunOptionsReleaser {
    void operator()(OrtRunOptions* options) const { ort().ReleaseRunOptions(options); }
};
using Session = std::unique_ptr<OrtSession, SessionReleaser>;
using SessionOptions = std::unique_ptr<OrtSessionOptions, SessionOptionsReleaser>;
using Value = std::unique_ptr<OrtValue, ValueReleaser>;
using TypeInfo = std::unique_ptr<OrtTypeInfo, TypeInfoReleaser>;
using TensorInfo = std::unique_ptr<OrtTensorTypeAndShapeInfo, TensorInfoReleaser>;
using MemoryInfo = std::unique_ptr<OrtMemoryInfo, MemoryInfoReleaser>;
using RunOptions = std::unique_ptr<OrtRunOptions, RunOptionsReleaser>;

} // namespace engine::onnx
