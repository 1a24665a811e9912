// A small program for the runtime tests. Tests copy it into scratch folders,
// since where the engine looks for ONNX Runtime depends on where the running
// executable is, and since logging and the runtime are set up once per process.
//
//   runtime_probe resolve PROVIDER [EXPLICIT]
//       prints "<source> <path>" or "error" and the failure's messages, one a
//       line. QUILLSTONE_ORT_LIB is removed from the environment first unless
//       PROBE_KEEP_ORT_LIB=1.
//   runtime_probe session DATA_DIR LIBRARY MODEL THREADS PROVIDER
//       sets up JSON logging under DATA_DIR, loads the runtime and one
//       "timing" session of MODEL; prints "ok" or the error.
//   runtime_probe bundle MODEL_DIR PROVIDER [STAGE=PROVIDER...]
//       loads the bundle with no explicit runtime (QUILLSTONE_ORT_LIB
//       removed), the general provider and per-stage ones ("pitch=Cuda");
//       prints "ok" or the error's message.
//   runtime_probe threads LIBRARY
//       loads the runtime and prints "threads N", the number of the process's
//       threads once the environment exists.
#include "engine/onnx/model_set.h"
#include "engine/onnx/runtime.h"
#include "engine/onnx/session.h"
#include "logging/process_logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

using studio_protocol::InferenceProvider;

std::optional<InferenceProvider> provider_named(std::string_view name) {
    return studio_protocol::find_provider(&studio_protocol::ProviderRow::debug_name, name);
}

void print_chain(const engine::ErrorChain& chain) {
    std::printf("error\n");
    for (const std::string& message : chain.messages()) {
        std::printf("%s\n", message.c_str());
    }
}

int resolve(int argc, char** argv) {
    const char* keep = std::getenv("PROBE_KEEP_ORT_LIB");
    if (keep == nullptr || std::strcmp(keep, "1") != 0) {
        unsetenv(engine::onnx::kOrtLibraryVariable);
    }
    const auto provider = provider_named(argv[2]);
    if (!provider) {
        return 2;
    }
    std::optional<std::filesystem::path> explicit_path;
    if (argc > 3) {
        explicit_path = argv[3];
    }
    auto resolved = engine::onnx::resolve_runtime(explicit_path, *provider);
    if (!resolved) {
        print_chain(resolved.error());
        return 0;
    }
    std::printf("%s %s\n", std::string(engine::onnx::debug_name(resolved->source)).c_str(),
                resolved->path.c_str());
    return 0;
}

int session(char** argv) {
    if (!logging::init_process_logging("quillstone", argv[2], true)) {
        return 3;
    }
    const auto provider = provider_named(argv[6]);
    if (!provider) {
        return 2;
    }
    auto resolved = engine::onnx::resolve_runtime(std::filesystem::path(argv[3]), *provider);
    if (!resolved) {
        print_chain(resolved.error());
        return 1;
    }
    if (auto initialized = engine::onnx::initialize_runtime(resolved->path); !initialized) {
        print_chain(initialized.error());
        return 1;
    }
    const auto threads = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
    auto loaded =
        engine::onnx::load_session_with_options("timing", argv[4], threads, *provider, std::nullopt);
    if (!loaded) {
        print_chain(engine::ErrorChain(loaded.error()));
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

int bundle(int argc, char** argv) {
    unsetenv(engine::onnx::kOrtLibraryVariable);
    engine::onnx::LoadOptions options;
    const auto general = provider_named(argv[3]);
    if (!general) {
        return 2;
    }
    options.provider = *general;
    for (int i = 4; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const std::size_t eq = arg.find('=');
        const auto provider =
            eq == std::string_view::npos ? std::nullopt : provider_named(arg.substr(eq + 1));
        if (!provider) {
            return 2;
        }
        const std::string_view stage = arg.substr(0, eq);
        (stage == "timing"    ? options.timing_provider
         : stage == "pitch"   ? options.pitch_provider
         : stage == "melspec" ? options.melspec_provider
                              : options.vocoder_provider) = *provider;
    }
    auto set = engine::onnx::ModelSet::load(argv[2], options);
    std::printf("%s\n", set ? "ok" : set.error().message().c_str());
    return 0;
}

int threads(char** argv) {
    if (auto initialized = engine::onnx::initialize_runtime(argv[2]); !initialized) {
        print_chain(initialized.error());
        return 1;
    }
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    std::printf("threads %td\n", std::distance(begin(tasks), end(tasks)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "resolve") {
        return resolve(argc, argv);
    }
    if (argc >= 4 && std::string_view(argv[1]) == "bundle") {
        return bundle(argc, argv);
    }
    if (argc == 7 && std::string_view(argv[1]) == "session") {
        return session(argv);
    }
    if (argc == 3 && std::string_view(argv[1]) == "threads") {
        return threads(argv);
    }
    std::fprintf(stderr, "usage: runtime_probe resolve PROVIDER [EXPLICIT] | session DATA LIB MODEL THREADS "
                         "PROVIDER | threads "
                         "LIB\n");
    return 2;
}
