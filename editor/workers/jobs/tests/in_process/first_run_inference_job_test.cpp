// Each case runs in a process of its own (PER_TEST): whether ONNX Runtime
// is mapped into the process is what the cancelled case checks.
#include "editor/workers/jobs/first_run_inference_job.h"

#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "test_support/build_paths.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;

bool runtime_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    EXPECT_FALSE(text.str().empty());
    return text.str().find("libonnxruntime.so") != std::string::npos;
}

job::FirstRunInference check_of(fs::path model_dir) {
    return job::FirstRunInference{std::move(model_dir), fs::path(VELMORA_ORT_LIBRARY)};
}

const fs::path kVoice = fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice";

TEST(FirstRunInferenceJob, CancelledBeforeItRunsLoadsNoRuntime) {
    ASSERT_FALSE(runtime_mapped());
    testing::JobContextFixture job;
    job.cancel_level = 1;
    const IoResult result = run_io_job(check_of(kVoice), job.context);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << result.index();
    EXPECT_FALSE(runtime_mapped());
}

TEST(FirstRunInferenceJob, ACheckThatPassesReportsTheRenderedCounts) {
    testing::JobContextFixture job;
    const IoResult result = run_io_job(check_of(kVoice), job.context);
    if (const std::string* message = failure_message(result)) {
        FAIL() << *message;
    }
    const auto& counts = std::get<result::FirstRunInference>(result);
    EXPECT_GT(counts.frames, 0u);
    EXPECT_EQ(counts.samples, counts.frames * 480);
    EXPECT_TRUE(runtime_mapped());
    EXPECT_TRUE(job.drain().empty()); // the check sends no progress
}

// The check cannot be stopped once it runs: a cancel raised while it
// renders (the runtime is loaded by then) only drops its counts.
TEST(FirstRunInferenceJob, ACancelRaisedDuringTheCheckDropsItsResult) {
    ASSERT_FALSE(runtime_mapped());
    testing::JobContextFixture job;
    std::atomic<bool> done{false};
    std::thread raiser([&] {
        while (!done && !runtime_mapped()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        job.cancel_level = 1;
    });
    const IoResult result = run_io_job(check_of(kVoice), job.context);
    done = true;
    raiser.join();
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << result.index();
    EXPECT_TRUE(runtime_mapped());
}

TEST(FirstRunInferenceJob, AFolderWithoutABundleGivesTheWholeChainOnOneLine) {
    test_support::TempDir empty("first-run-job");
    testing::JobContextFixture job;
    const IoResult result = run_io_job(check_of(empty.path()), job.context);
    ASSERT_TRUE(std::holds_alternative<result::Failed>(result)) << result.index();
    const std::string& message = std::get<result::Failed>(result).message;
    const std::string context = "First-run inference: load singer bundle `" + empty.path().string() + "`: ";
    ASSERT_TRUE(message.starts_with(context)) << message;
    // The engine's error follows the context, on the same line.
    EXPECT_GT(message.size(), context.size());
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

} // namespace
} // namespace editor::workers
