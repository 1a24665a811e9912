#include "engine/onnx/ort_binding.h"

#include "logging/filter.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string_view>

namespace engine::onnx {

namespace {

struct Binding {
    std::mutex mutex; // guards loading and the environment's creation
    void* handle = nullptr;
    std::atomic<const OrtApi*> api{nullptr};
    std::uint32_t version = 0;
    std::atomic<OrtEnv*> env{nullptr};
};

constexpr const char* kTelemetryOffVariable = "ORT_DISABLE_TELEMETRY";

// Unless this variable says no, making an environment starts the runtime's
// telemetry: a thread of its own that no release of the environment ends,
// which at exit reads the runtime's static data after the runtime's
// destructors freed it; a database and a device identifier under the user's
// cache folder; and uploads. Set before the first environment of the process,
// it starts none of them.
//
// It is set while the program loads, before main: setenv is not safe while
// another thread may read the environment, and every program that can make
// an environment (both programs, the test programs, the probe) links this
// file, so none of them has a thread yet at this point.
bool switch_off_runtime_telemetry() {
    const char* telemetry = std::getenv(kTelemetryOffVariable);
    if (telemetry == nullptr || std::string_view(telemetry) != "1") {
        ::setenv(kTelemetryOffVariable, "1", 1);
    }
    return true;
}
[[maybe_unused]] const bool runtime_telemetry_off = switch_off_runtime_telemetry();

Binding& binding() {
    static Binding instance;
    return instance;
}

logging::Level level_of(OrtLoggingLevel severity) {
    switch (severity) {
    case ORT_LOGGING_LEVEL_VERBOSE:
        return logging::Level::Trace;
    case ORT_LOGGING_LEVEL_INFO:
        return logging::Level::Info;
    case ORT_LOGGING_LEVEL_WARNING:
        return logging::Level::Warn;
    case ORT_LOGGING_LEVEL_ERROR:
    case ORT_LOGGING_LEVEL_FATAL:
        return logging::Level::Error;
    }
    return logging::Level::Error;
}

// The runtime's log records, as events of our own log.
void ORT_API_CALL forward_log(void* /*param*/, OrtLoggingLevel severity, const char* category,
                              const char* log_id, const char* code_location, const char* message) {
    const auto text = [](const char* s) { return std::string_view(s != nullptr ? s : ""); };
    logging::emit(
        level_of(severity), logging::kOnnxRuntimeTarget, text(message),
        {{"category", text(category)}, {"logid", text(log_id)}, {"code_location", text(code_location)}});
}

// The most verbose runtime level our filter lets through, so that the runtime
// does not format records that would be dropped.
OrtLoggingLevel runtime_log_level() {
    const std::string_view target = logging::kOnnxRuntimeTarget;
    if (logging::enabled(logging::Level::Trace, target)) {
        return ORT_LOGGING_LEVEL_VERBOSE;
    }
    if (logging::enabled(logging::Level::Info, target)) {
        return ORT_LOGGING_LEVEL_INFO;
    }
    if (logging::enabled(logging::Level::Warn, target)) {
        return ORT_LOGGING_LEVEL_WARNING;
    }
    return ORT_LOGGING_LEVEL_ERROR;
}

// The minor number of a "1.N.x" version text: ONNX Runtime 1.N grants API
// versions up to N. Asking beyond that makes the runtime complain on standard
// error, so the request starts there.
std::uint32_t granted_ceiling(const char* version_text) {
    std::string_view text = version_text != nullptr ? version_text : "";
    if (!text.starts_with("1.")) {
        return ORT_API_VERSION;
    }
    text.remove_prefix(2);
    std::uint32_t minor = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minor);
    if (ec != std::errc() || end == text.data()) {
        return ORT_API_VERSION;
    }
    return std::min<std::uint32_t>(minor, ORT_API_VERSION);
}

} // namespace

std::expected<void, std::string> bind_library(const std::filesystem::path& path) {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    if (b.api.load() != nullptr) {
        return {};
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return std::unexpected(std::string(why != nullptr ? why : "dlopen failed"));
    }
    using GetApiBase = const OrtApiBase* (*)();
    auto* get_api_base = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
    if (get_api_base == nullptr) {
        dlclose(handle);
        return std::unexpected(fmt::format("symbol OrtGetApiBase not found in {}", path.string()));
    }
    const OrtApiBase* base = get_api_base();
    const char* version_text = base->GetVersionString();
    const std::uint32_t ceiling = granted_ceiling(version_text);
    for (std::uint32_t version = ceiling; version >= kBaselineApiVersion; --version) {
        if (const OrtApi* api = base->GetApi(version)) {
            b.handle = handle;
            b.version = version;
            b.api.store(api);
            logging::emit(
                logging::Level::Debug, "quillstone::onnx", "ONNX Runtime API bound",
                {{"runtime_version", version_text != nullptr ? version_text : ""}, {"api_version", version}});
            return {};
        }
    }
    dlclose(handle);
    return std::unexpected(fmt::format("ONNX Runtime {} grants no C API version from {} to {}",
                                       version_text != nullptr ? version_text : "(unknown)",
                                       kBaselineApiVersion, ceiling));
}

bool library_bound() {
    return binding().api.load() != nullptr;
}

const OrtApi& ort() {
    return *binding().api.load();
}

std::uint32_t api_version() {
    return binding().version;
}

std::expected<bool, std::string> commit_environment(const char* name) {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    if (b.env.load() != nullptr) {
        return false;
    }
    OrtEnv* env = nullptr;
    if (OrtStatus* status =
            ort().CreateEnvWithCustomLogger(forward_log, nullptr, runtime_log_level(), name, &env)) {
        return std::unexpected(take_status_message(status));
    }
    // Lives until the process ends: sessions of any thread may use it.
    b.env.store(env);
    return true;
}

OrtEnv* environment() {
    return binding().env.load();
}

std::string take_status_message(OrtStatus* status) {
    if (status == nullptr) {
        return {};
    }
    std::string message = ort().GetErrorMessage(status);
    ort().ReleaseStatus(status);
    return message;
}

} // namespace engine::onnx
