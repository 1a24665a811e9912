// Loading the runtime into the process, once, and the runtime's own log going
// into ours. CTest runs each case in a process of its own, so the runtime slot
// starts empty in each.
#include "engine/onnx/tests/kit.h"

#include "engine/onnx/ort_binding.h"
#include "engine/onnx/runtime.h"

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace engine::onnx;

TEST(RuntimeLoading, SamePathAgainSucceedsAnotherPathFails) {
    const auto resolved =
        resolve_runtime(engine::onnx::kit::ort_library(), studio_protocol::InferenceProvider::Cpu);
    ASSERT_TRUE(resolved) << engine::format_error_chain(resolved.error());
    EXPECT_EQ(resolved->source, RuntimeSource::Explicit);
    EXPECT_EQ(resolved->path, fs::canonical(engine::onnx::kit::ort_library()));

    ASSERT_TRUE(initialize_runtime(resolved->path));
    EXPECT_TRUE(library_bound());
    EXPECT_GE(api_version(), kBaselineApiVersion);
    EXPECT_LE(api_version(), static_cast<std::uint32_t>(ORT_API_VERSION));
    ASSERT_NE(environment(), nullptr);
    EXPECT_TRUE(initialize_runtime(resolved->path));

    // A second copy of the library is another path: the process keeps the first.
    test_support::TempDir scratch("ort-copy");
    const fs::path copy = scratch / "libonnxruntime.so";
    fs::copy_file(resolved->path, copy);
    const auto other = initialize_runtime(copy);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().messages(),
              std::vector<std::string>{"ONNX Runtime already initialized from `" + resolved->path.string() +
                                       "`; cannot switch to `" + copy.string() + "`"});
    EXPECT_TRUE(initialize_runtime(resolved->path));
}

TEST(RuntimeLoading, FileThatIsNoLibraryFailsAndLeavesTheSlotEmpty) {
    test_support::TempDir scratch("ort-bad");
    const fs::path fake = scratch / "libonnxruntime.so";
    test_support::write_file(fake, "not a shared object");
    const auto failed = initialize_runtime(fake);
    ASSERT_FALSE(failed);
    ASSERT_EQ(failed.error().messages().size(), 2u);
    EXPECT_EQ(failed.error().messages()[0], "load ONNX Runtime shared library `" + fake.string() + "`");
    EXPECT_NE(failed.error().messages()[1].find(fake.string()), std::string::npos)
        << failed.error().messages()[1];
    // The failure left the slot empty: the real library still loads.
    EXPECT_TRUE(initialize_runtime(fs::canonical(engine::onnx::kit::ort_library())));
}

// Worker threads that each load the runtime before their sessions: one loads
// it, the others find it loaded.
TEST(RuntimeLoading, ConcurrentFirstCallsAllSucceed) {
    const fs::path path = fs::canonical(engine::onnx::kit::ort_library());
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            if (initialize_runtime(path)) {
                ++succeeded;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(succeeded.load(), 6);
    EXPECT_NE(environment(), nullptr);
}

// Another part of the process bound the library and made an environment of its
// own: the engine does not take it over.
TEST(RuntimeLoading, EnvironmentMadeOutsideTheEngineIsRefused) {
    const fs::path path = fs::canonical(engine::onnx::kit::ort_library());
    ASSERT_TRUE(bind_library(path));
    ASSERT_EQ(commit_environment("another"), true);
    const auto refused = initialize_runtime(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().messages(),
        std::vector<std::string>{
            "ONNX Runtime was already initialized outside quillstone; cannot select requested library `" +
            path.string() + "`"});
}

// The probe sets up JSON logging and loads a session with 4 threads: every
// line on standard error is one of our JSON events (the runtime's own logger
// would write coloured text there), the runtime's records come under the target
// "onnxruntime", and its record of the session options shows our settings.
TEST(RuntimeLoading, RuntimeLogGoesThroughOurLoggingAndShowsTheSessionSettings) {
    test_support::TempDir data("ort-log");
    const test_support::RunResult result = test_support::run(
        {VELMORA_ONNX_PROBE, "session", data.path().string(), engine::onnx::kit::ort_library().string(),
         (engine::onnx::kit::voice_dir() / "t.bin").string(), "4", "Cpu"},
        engine::onnx::kit::with_env({"VELMORA_LOG=onnxruntime=info,quillstone=info", "NO_COLOR="}));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "ok\n");

    std::istringstream lines(result.err);
    std::string line;
    std::string session_options;
    std::vector<std::string> ours;
    int runtime_records = 0;
    while (std::getline(lines, line)) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(event.is_discarded()) << "not a JSON line: " << line;
        const std::string target = event.value("target", "");
        const std::string message = event["fields"].value("message", "");
        if (target == "onnxruntime") {
            ++runtime_records;
            EXPECT_TRUE(event["fields"].contains("code_location")) << line;
            if (message.starts_with("Session Options")) {
                session_options = message;
            }
        } else if (target == "quillstone::onnx") {
            ours.push_back(message);
        }
    }
    EXPECT_GT(runtime_records, 0);
    EXPECT_NE(session_options.find("graph_optimization_level:3 "), std::string::npos) << session_options;
    EXPECT_NE(session_options.find("thread_pool_size: 4 "), std::string::npos) << session_options;
    EXPECT_NE(session_options.find("execution_mode:0 "), std::string::npos) << session_options;
    EXPECT_NE(session_options.find("enable_mem_pattern:0 "), std::string::npos) << session_options;
    EXPECT_EQ(ours, (std::vector<std::string>{"ONNX Runtime resolved", "load ONNX Runtime dynamic library",
                                              "ONNX Runtime dynamic library loaded",
                                              "commit ONNX Runtime configuration", "ONNX Runtime initialized",
                                              "ONNX session load started", "ONNX session load completed"}));
}

// Under the default filter the runtime's info records are not logged at all.
TEST(RuntimeLoading, DefaultFilterKeepsRuntimeInfoOut) {
    test_support::TempDir data("ort-log-default");
    const test_support::RunResult result = test_support::run(
        {VELMORA_ONNX_PROBE, "session", data.path().string(), engine::onnx::kit::ort_library().string(),
         (engine::onnx::kit::voice_dir() / "t.bin").string(), "1", "Cpu"},
        engine::onnx::kit::with_env({"VELMORA_LOG=warn"}));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
}

// The runtime starts no thread of its own with the environment, and writes
// nothing under the user's folders, even when the environment asks for its
// telemetry: a thread of the runtime's that outlived the environment read the
// runtime's static data after its destructors freed it, at exit.
TEST(RuntimeLoading, EnvironmentStartsNoThreadAndWritesNothingOfTheUsers) {
    test_support::TempDir home("ort-home");
    const test_support::RunResult result = test_support::run(
        {VELMORA_ONNX_PROBE, "threads", engine::onnx::kit::ort_library().string()},
        engine::onnx::kit::with_env({"HOME=" + home.path().string(), "ORT_DISABLE_TELEMETRY=0"}));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "threads 1\n");
    EXPECT_TRUE(fs::is_empty(home.path()));
}

} // namespace
