/*
 * Exercises the collector of inference metrics and reads back what it leaves on disk. Each
 * collecting test first points VELMORA_PORTABLE_DIR at a temporary directory, so that
 * inference_metrics_path() resolves inside it, then hands built events and settings to
 * collect_inference_metrics with a JobContextFixture's context. The compressed file is unpacked
 * with the zstd tool and parsed by Python's csv module, so the format is judged by independent
 * readers. The collector is called directly, so a failure is looked for on the fixture's progress
 * channel.
 */
#include "editor/workers/jobs/inference_metrics_job.h"

#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace editor::workers {
namespace {

namespace sp = studio_protocol;
namespace fs = std::filesystem;

// The three numbers fixed here, 3, 200 and 9, come out as the notes, frames and phones columns.
// Only device, process and elapsed time differ between rows, and the time goes in as microseconds.
sp::Event metric(std::string device, sp::InferenceProcess process, std::uint64_t elapsed_us) {
    sp::Event event;
    event.kind = sp::event::InferenceMetric{"voice-1", std::move(device), process, 3, 200, 9, elapsed_us};
    return event;
}

sp::Event completed() {
    sp::Event event;
    event.kind = sp::event::Completed{"a"};
    return event;
}

// Everything but the runtime id and version stays as cpu(1) sets it. That includes
// diagnostic_collection, which the tests expecting a file need on and which only the
// collection-off test clears.
project::VocalRenderSettings settings_with(std::optional<std::string> id,
                                           std::optional<std::string> version) {
    project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(1);
    settings.runtime_id = std::move(id);
    settings.runtime_version = std::move(version);
    return settings;
}

TEST(InferenceMetrics, EngineLabelFollowsTheRuntimeIdAndVersion) {
    struct Case {
        std::optional<std::string> id, version;
        const char* label;
    };
    // Without an id the built-in label is used, and a version given alone does not change it. With
    // an id, an empty version counts as a missing one, so the label is the bare id with no
    // trailing "@".
    const Case cases[] = {
        {std::nullopt, std::nullopt, "quillstone@0.1.0-beta.3"},
        {std::nullopt, "1.2", "quillstone@0.1.0-beta.3"},
        {"onnxruntime-cpu", "1.29.0", "onnxruntime-cpu@1.29.0"},
        {"onnxruntime-cpu", "", "onnxruntime-cpu"},
        {"onnxruntime-cpu", std::nullopt, "onnxruntime-cpu"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inference_engine_label(settings_with(c.id, c.version)), c.label);
    }
}

// The file as Python's csv module reads it after `zstd -dc`.
std::string csv_rows(const fs::path& file) {
    // The checks here are EXPECT because ASSERT needs a function returning void. After a failure
    // the helper still returns whatever text it has, so the caller's comparison may fail as well.
    EXPECT_TRUE(test_support::require_tool("zstd"));
    const auto unpacked = test_support::run({"zstd", "-dc", "-q", file.string()});
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    // The fields are joined again with "|", so a comma inside a field stays visible as part of it.
    // A device name written without quoting would split into two fields here.
    const auto parsed = test_support::run_python("import csv, sys\n"
                                                 "for row in csv.reader(sys.stdin):\n"
                                                 "    print('|'.join(row))\n",
                                                 {}, test_support::RunOptions{unpacked.out});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    return parsed.out;
}

TEST(InferenceMetrics, RowsOfOneRequestAreAppendedInEventOrderAndReadBackByPythonsCsv) {
    test_support::TempDir dir;
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", dir.path().string());
    ASSERT_EQ(inference_metrics_path(), dir.path() / "diagnostics" / "ipm.csv.zst");
    testing::JobContextFixture fixture;

    // The Completed event sits between metrics to show that it adds no row and does not end the
    // scan. The second device holds a comma, which the writer has to quote.
    const std::vector<sp::Event> events = {metric("cpu", sp::InferenceProcess::Timing, 1500), completed(),
                                           metric("cuda:0, fast", sp::InferenceProcess::Mel, 2),
                                           metric("cpu", sp::InferenceProcess::Vocoder, 1234567)};
    collect_inference_metrics(settings_with("ort", "1.29"), events, fixture.context);
    ASSERT_TRUE(fs::exists(inference_metrics_path())) << inference_metrics_path();
    // The header comes once, then one row per metric in event order, with the process shortened to
    // a letter. Microseconds become milliseconds with three decimals: 1500 gives 1.500, 2 gives
    // 0.002 and 1234567 gives 1234.567.
    EXPECT_EQ(csv_rows(inference_metrics_path()), "engine|device|process|notes|frames|phones|elapsed\n"
                                                  "ort@1.29|cpu|t|3|200|9|1.500\n"
                                                  "ort@1.29|cuda:0, fast|m|3|200|9|0.002\n"
                                                  "ort@1.29|cpu|v|3|200|9|1234.567\n");
    // A successful append sends nothing, so a message on this channel means something went wrong.
    EXPECT_TRUE(fixture.drain().empty());
}

TEST(InferenceMetrics, ARequestWithoutMetricsStillCreatesTheFileWithItsHeader) {
    test_support::TempDir dir;
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", dir.path().string());
    testing::JobContextFixture fixture;
    // The list is not empty but holds no metric, so the file consists of the header alone.
    const std::vector<sp::Event> events = {completed()};
    collect_inference_metrics(settings_with(std::nullopt, std::nullopt), events, fixture.context);
    EXPECT_EQ(csv_rows(inference_metrics_path()), "engine|device|process|notes|frames|phones|elapsed\n");
}

TEST(InferenceMetrics, CollectionOffTouchesNoFile) {
    test_support::TempDir dir;
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", dir.path().string());
    testing::JobContextFixture fixture;
    project::VocalRenderSettings settings = settings_with(std::nullopt, std::nullopt);
    settings.diagnostic_collection = false;
    // There is a metric to write, so only the cleared setting can keep the file away.
    const std::vector<sp::Event> events = {metric("cpu", sp::InferenceProcess::Pitch, 10)};
    collect_inference_metrics(settings, events, fixture.context);
    // The parent folder is checked instead of the file: with collection off not even the
    // diagnostics folder may be created.
    EXPECT_FALSE(fs::exists(inference_metrics_path().parent_path()));
    EXPECT_TRUE(fixture.drain().empty());
}

TEST(InferenceMetrics, AFailedAppendBecomesOneWarningOnTheJobsProgress) {
    test_support::TempDir dir;
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", dir.path().string());
    // The diagnostics folder is a regular file: nothing can go beneath it.
    const fs::path blocker = inference_metrics_path().parent_path();
    // The blocker's own parent has to exist before the blocker can be written. The collector then
    // finds a file where it needs a folder.
    fs::create_directories(blocker.parent_path());
    test_support::write_file(blocker, "not a folder");
    testing::JobContextFixture fixture;
    const std::vector<sp::Event> events = {metric("cpu", sp::InferenceProcess::Pitch, 10)};
    collect_inference_metrics(settings_with(std::nullopt, std::nullopt), events, fixture.context);

    const std::vector<IoProgress> sent = fixture.drain();
    // The call itself comes back normally, and the drained channel is the one place where the
    // failure shows. ASSERT keeps the lines below from indexing an empty vector.
    ASSERT_EQ(sent.size(), 1u);
    // The fixture builds its context with task id 7, so the warning is tied to the job it came
    // from.
    EXPECT_EQ(sent[0].task_id, 7u);
    // The warning travels only as a log entry: no progress text is set and the fraction stays at
    // zero.
    EXPECT_FALSE(sent[0].message.has_value());
    EXPECT_EQ(sent[0].fraction, 0.0f);
    ASSERT_TRUE(sent[0].log.has_value());
    EXPECT_EQ(sent[0].log->level, diagnostics::LogLevel::Warn);
    EXPECT_EQ(sent[0].log->target, "velmora::diagnostics");
    // Only the beginning with the path is fixed. What follows the colon is the cause, which the
    // test prints on a mismatch but does not pin.
    EXPECT_TRUE(sent[0].log->text.starts_with("Could not append " + inference_metrics_path().string() + ": "))
        << sent[0].log->text;
}

} // namespace
} // namespace editor::workers
