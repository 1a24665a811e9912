/*
 * Builds ONNX Runtime sessions from model files and turns the runtime's status objects into engine
 * errors. A load picks the stage's provider, creates options with the planned providers, applies
 * the common settings, checks the model file and then lets the runtime open it. The option and
 * settings steps are separate functions so that a session made from bytes in memory can go through
 * them as well. Apart from loading, a lookup describes the hardware device that the runtime lists
 * for a provider. The load functions call into the bound runtime without testing for it, while the
 * device lookup tests first and returns nothing.
 */
#include "engine/onnx/session.h"
#include "engine/onnx/log_target.h"

#include "engine/onnx/random_nodes.h"
#include "engine/onnx/thread_count.h"

#include "logging/process_logging.h"

#include "base/mapped_file.h"
#include "base/monotonic_clock.h"
#include "base/numeric.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <vector>

namespace engine::onnx {

using studio_protocol::InferenceProvider;
using studio_protocol::ProviderDevice;
using studio_protocol::RuntimeProvider;

namespace {

// Registers one planned provider. The error is the runtime's message.
std::expected<void, std::string> register_provider(OrtSessionOptions* options,
                                                   const ProviderRegistration& registration) {
    const OrtApi& api = ort();
    // Two parallel arrays, as the C API wants them. The pointers borrow the strings in
    // `registration.options`, which must stay unchanged until the provider call has returned.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : registration.options) {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    OrtStatus* status = nullptr;
    switch (registration.provider) {
    case RuntimeProvider::Cpu:
        // The runtime always places its CPU provider last; nothing to add.
        return {};
    case RuntimeProvider::Cuda: {
        OrtCUDAProviderOptionsV2* cuda = nullptr;
        // When creation fails there are no options to release, so this leaves the switch ahead of
        // the release below.
        if ((status = api.CreateCUDAProviderOptions(&cuda)) != nullptr) {
            break;
        }
        status = api.UpdateCUDAProviderOptions(cuda, keys.data(), values.data(), keys.size());
        // Appended only if the update took the options; a failed update keeps its status for the
        // error at the end. The release follows in both cases, after the append has used them.
        if (status == nullptr) {
            status = api.SessionOptionsAppendExecutionProvider_CUDA_V2(options, cuda);
        }
        api.ReleaseCUDAProviderOptions(cuda);
        break;
    }
    case RuntimeProvider::Rocm: {
        // This call and the MIGraphX one take a struct instead of key and value arrays, so the
        // planned option pairs play no part in either.
        OrtROCMProviderOptions rocm;
        rocm.device_id = 0;
        status = api.SessionOptionsAppendExecutionProvider_ROCM(options, &rocm);
        break;
    }
    case RuntimeProvider::MigraphX: {
        // The provider's defaults: device 0, no reduced precision, no limit.
        OrtMIGraphXProviderOptions migraphx{};
        migraphx.device_id = 0;
        migraphx.migraphx_mem_limit = SIZE_MAX;
        status = api.SessionOptionsAppendExecutionProvider_MIGraphX(options, &migraphx);
        break;
    }
    case RuntimeProvider::OpenVino:
        status = api.SessionOptionsAppendExecutionProvider_OpenVINO_V2(options, keys.data(), values.data(),
                                                                       keys.size());
        break;
    }
    // The cases that call the runtime meet here, with null for success. Each must leave its first
    // failure in `status`.
    if (status != nullptr) {
        return std::unexpected(take_status_message(status));
    }
    return {};
}

} // namespace

std::uint64_t elapsed_ms(base::MonotonicInstant start) {
    // The cast drops the fraction: 1,999 microseconds are reported as 1 ms.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(base::MonotonicClock::now() - start);
    return base::saturating_cast<std::uint64_t>(ms.count());
}

Error model_load_error(std::string_view stage, const std::filesystem::path& path, std::string message) {
    return Error{Error::ModelLoad{stage, path, std::move(message)}};
}

Error inference_error(std::string_view stage, std::string message) {
    return Error{Error::Inference{stage, std::move(message)}};
}

InferenceProvider stage_provider(std::string_view stage, const LoadOptions& options) {
    std::optional<InferenceProvider> own;
    if (stage == "timing") {
        own = options.timing_provider;
    } else if (stage == "pitch") {
        own = options.pitch_provider;
    } else if (stage == "melspec") {
        own = options.melspec_provider;
    } else if (stage == "vocoder") {
        own = options.vocoder_provider;
    }
    // A provider set for the stage wins over the general one. With `provider` at Cpu and only
    // `pitch_provider` set, "pitch" gets its own and "timing" gets Cpu. A stage name not listed
    // above also gets the general provider.
    return own.value_or(options.provider);
}

std::expected<SessionOptions, Error>
session_builder(std::string_view stage, const std::filesystem::path& path, std::uint32_t threads,
                InferenceProvider provider, const std::optional<std::filesystem::path>& openvino_cache_dir) {
    OrtSessionOptions* raw = nullptr;
    if (OrtStatus* status = ort().CreateSessionOptions(&raw)) {
        return std::unexpected(model_load_error(stage, path, take_status_message(status)));
    }
    // Wrapped before the loop, so that the early return in it does not have to deal with the raw
    // pointer.
    SessionOptions options(raw);
    // The plan's order matters: the runtime offers a model's nodes to the providers in the order
    // in which they were registered.
    for (const ProviderRegistration& registration : provider_plan(provider, threads, openvino_cache_dir)) {
        auto registered = register_provider(options.get(), registration);
        // A provider marked fatal ends the load with the runtime's message. The failure of any
        // other is logged below and the loop goes on, so the session runs on the providers that
        // did register, with the runtime's own CPU provider as the last resort.
        if (!registered && registration.fatal) {
            return std::unexpected(model_load_error(stage, path, std::move(registered.error())));
        }
        if (!registered) {
            logging::emit(logging::Level::Warn, kLogTarget, "lenient execution provider not registered",
                          {{"stage", stage}, {"error", registered.error()}});
        }
    }
    return options;
}

std::expected<void, Error> apply_session_settings(std::string_view stage, const std::filesystem::path& path,
                                                  OrtSessionOptions* options, std::uint32_t threads) {
    // The runtime's pool ends or freezes the process when it cannot start
    // its threads; a count that cannot be had is the load's error instead.
    if (auto started = check_threads_start(threads); !started) {
        return std::unexpected(model_load_error(stage, path, std::move(started.error())));
    }
    const OrtApi& api = ort();
    OrtStatus* status = api.SetSessionGraphOptimizationLevel(
        options, static_cast<GraphOptimizationLevel>(kGraphOptimizationLevel));
    // Each setting is tried only while the status is null. The first failure is thus the one
    // reported, and no later call overwrites its status.
    if (status == nullptr) {
        // The runtime takes a signed int and `threads` is unsigned 32-bit, so a count such as
        // 3,000,000,000 would not fit without the cast.
        status = api.SetIntraOpNumThreads(options, base::saturating_cast<int>(threads));
    }
    if (status == nullptr) {
        status = api.SetSessionExecutionMode(options, ORT_SEQUENTIAL);
    }
    if (status == nullptr) {
        status = api.DisableMemPattern(options);
    }
    if (status != nullptr) {
        return std::unexpected(model_load_error(stage, path, take_status_message(status)));
    }
    return {};
}

std::expected<Session, Error>
load_session_with_options(std::string_view stage, const std::filesystem::path& path, std::uint32_t threads,
                          InferenceProvider provider,
                          const std::optional<std::filesystem::path>& openvino_cache_dir) {
    // The span lasts until the function returns, so failed loads end inside it too; the
    // "completed" message is reached only by a load that worked.
    logging::SpanGuard span(
        logging::Level::Info, kLogTarget, "onnx.session_load",
        {{"stage", stage},
         {"model_path", logging::Shown{path_text(path)}},
         {"intra_threads", threads},
         {"provider", logging::Debugged{std::string(studio_protocol::provider_row(provider).debug_name)}}});
    const auto start = base::MonotonicClock::now();
    logging::emit(logging::Level::Info, kLogTarget, "ONNX session load started");
    // Options and settings come before the file is touched: a provider that cannot be registered
    // is reported even when the model file is missing as well.
    auto options = session_builder(stage, path, threads, provider, openvino_cache_dir);
    if (!options) {
        return std::unexpected(std::move(options.error()));
    }
    if (auto applied = apply_session_settings(stage, path, options->get(), threads); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    // The mapping serves the file limit and the check of the random nodes. It is not handed to the
    // runtime, which opens `path` itself below.
    auto model = base::map_file(path, kModelFileLimit);
    if (!model) {
        return std::unexpected(
            model_load_error(stage, path, fmt::format("read model: {}", model.error().message)));
    }
    if (auto checked = check_random_nodes(stage, model->bytes()); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    OrtSession* raw = nullptr;
    // `c_str()` has the platform's own path character, wide on Windows and char elsewhere, which
    // is also what the runtime expects for a model path.
    if (OrtStatus* status = ort().CreateSession(environment(), path.c_str(), options->get(), &raw)) {
        return std::unexpected(model_load_error(stage, path, take_status_message(status)));
    }
    Session session(raw);
    logging::emit(logging::Level::Info, kLogTarget, "ONNX session load completed",
                  {{"elapsed_ms", elapsed_ms(start)}});
    return session;
}

std::expected<Session, Error> load_session(std::string_view stage, const std::filesystem::path& path,
                                           const LoadOptions& options) {
    // `options.provider` is not passed directly, because the stage may have a provider of its own.
    return load_session_with_options(stage, path, options.threads, stage_provider(stage, options),
                                     options.openvino_cache_dir);
}

std::optional<std::string> ort_device_identifier(InferenceProvider provider) {
    const studio_protocol::ProviderRow& row = studio_protocol::provider_row(provider);
    const std::string_view provider_name = row.runtime_name;
    OrtHardwareDeviceType type = OrtHardwareDeviceType_CPU;
    switch (row.device) {
    case ProviderDevice::Cpu:
        break;
    case ProviderDevice::Gpu:
        type = OrtHardwareDeviceType_GPU;
        break;
    case ProviderDevice::Npu:
        type = OrtHardwareDeviceType_NPU;
        break;
    // With the choice left to the runtime there is no single device type to look for in the list.
    case ProviderDevice::RuntimeChosen:
        return std::nullopt;
    }
    // The order matters: `environment()` and the API version are asked only once a library is
    // bound. An older runtime has no device list, so its API must not be called for one.
    if (!library_bound() || environment() == nullptr || api_version() < kDeviceListApiVersion) {
        return std::nullopt;
    }
    const OrtApi& api = ort();
    const OrtEpDevice* const* devices = nullptr;
    std::size_t count = 0;
    if (OrtStatus* status = api.GetEpDevices(environment(), &devices, &count)) {
        // The message is dropped, since a list that cannot be had counts as no device and not as
        // an error.
        take_status_message(status);
        return std::nullopt;
    }
    // The first match in the runtime's order is the answer; further devices of the same kind are
    // not looked at. The array is not freed here, as it belongs to the runtime.
    for (std::size_t i = 0; i < count; ++i) {
        const OrtHardwareDevice* hardware = api.EpDevice_Device(devices[i]);
        const char* name = api.EpDevice_EpName(devices[i]);
        // Name and type must both match, because one provider can be listed for several kinds of
        // device. The null tests come first, as the comparisons after them use both pointers.
        if (hardware == nullptr || name == nullptr || api.HardwareDevice_Type(hardware) != type ||
            std::string_view(name) != provider_name) {
            continue;
        }
        const std::string_view type_word = type == OrtHardwareDeviceType_CPU   ? "CPU"
                                           : type == OrtHardwareDeviceType_GPU ? "GPU"
                                                                               : "NPU";
        const std::uint32_t id = api.HardwareDevice_DeviceId(hardware);
        const char* vendor_text = api.HardwareDevice_Vendor(hardware);
        // A null vendor is read as empty text, since a string view cannot be made from a null
        // pointer. With id 7, the vendor " Acme " on a GPU gives "Acme GPU device-7", and a blank
        // one gives "GPU device-7".
        const std::string_view vendor = base::trim_white_space(vendor_text != nullptr ? vendor_text : "");
        if (!vendor.empty()) {
            return fmt::format("{} {} device-{}", vendor, type_word, id);
        }
        return fmt::format("{} device-{}", type_word, id);
    }
    // Reached when the list is empty or no entry matches, for instance when the loaded library was
    // built without this provider.
    return std::nullopt;
}

} // namespace engine::onnx
