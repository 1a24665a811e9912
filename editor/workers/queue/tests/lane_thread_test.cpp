/*
 * Runs real lane threads and checks what they leave behind: OS thread names, task records,
 * diagnostics files and completions. Most tests submit jobs through a whole IoWorker and gather
 * results with poll_until, while the last one feeds a single LaneWorker through its channels, with
 * no coordinator. Where files matter, the temp directory and the environment override are declared
 * before the worker, so they are destroyed after it and outlive its threads.
 */
#include "editor/workers/queue/io_worker.h"

#include "editor/diagnostics/thread_diagnostic.h"
#include "editor/workers/queue/tests/scripted_lane.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace editor::workers {
namespace {

std::string utc_date() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return date;
}

// Linux lists each thread of the process as a directory here, and its comm file holds the name and
// a newline, which getline drops. The kernel keeps at most 15 characters, which "velmora-install"
// fills exactly; a longer lane name could not match.
std::set<std::string> thread_names() {
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    return names;
}

// A Filesystem job that throws instead of returning its result.
struct ThrowingTask final : FsTask {
    IoResult run(FsTaskContext) && override { throw std::runtime_error("disk on fire"); }
};

TEST(LaneThreads, TheThreeLanesRunUnderTheirNames) {
    test_support::TempDir data;
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", data.path().string());
    IoWorker worker = IoWorker::spawn();
    // The Engine lane's thread, woken by a job, has named itself by then.
    ASSERT_TRUE(worker.submit_job(job::RestartEngine{}));
    ASSERT_TRUE(worker.submit_job(job::SaveSettings{}));
    ASSERT_TRUE(worker.submit_job(job::InstallRuntime{}));
    // One result per lane: with all three in, each lane thread has run a job and so carries its
    // name before the listing is read.
    testing::poll_until(worker, [](const LanePoll& p) { return p.results.size() == 3; });
    const std::set<std::string> names = thread_names();
    for (const char* name : {"velmora-fs", "velmora-engine", "velmora-install"}) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
}

TEST(LaneThreads, ARestartOnAnEmptySlotCompletes) {
    IoWorker worker = IoWorker::spawn();
    const auto id = worker.submit_job(job::RestartEngine{});
    ASSERT_TRUE(id);
    const LanePoll poll = testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    // poll_until also returns after ten seconds with nothing gathered, so the size is asserted
    // before results[0] is read.
    ASSERT_EQ(poll.results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<result::RestartEngine>(poll.results[0].result));
    const TaskRecord& record = *worker.coordinator.find(*id);
    EXPECT_EQ(record.state, TaskState::Completed);
    EXPECT_EQ(record.fraction, 1.0f);
    EXPECT_FALSE(worker.lane(TaskLane::Engine).running);
}

TEST(LaneThreads, AFailedJobIsWrittenToTheLaneThreadsDiagnostics) {
    test_support::TempDir data;
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", data.path().string());
    IoWorker worker = IoWorker::spawn();
    const auto id = worker.submit_job(job::CompactProject{});
    ASSERT_TRUE(id);
    const LanePoll poll = testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    ASSERT_EQ(poll.results.size(), 1u);
    const std::string* failure = failure_message(poll.results[0].result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(worker.coordinator.find(*id)->state, TaskState::Failed);
    // The record keeps only this short word; the full error text travels in the result and in the
    // diagnostics file.
    EXPECT_EQ(worker.coordinator.find(*id)->message, "failed");

    const std::filesystem::path file = data.path() / "diagnostics" / "panics" /
                                       diagnostics::thread_diagnostic_file_name(utc_date(), "velmora-fs");
    // The whole file is compared, so it must hold exactly one entry, with the same text the result
    // carried.
    EXPECT_EQ(test_support::read_file(file), "--- error ---\nthread: velmora-fs\nerror: " + *failure + "\n");
}

TEST(LaneThreads, AJobThatThrowsEndsFailedAndTheLaneGoesOn) {
    test_support::TempDir data;
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", data.path().string());
    LaneWorker lane = LaneWorker::spawn(TaskLane::Filesystem);
    // The test picks ids 41 and 42 itself, and the lane must hand each back in its completion.
    ASSERT_TRUE(lane.jobs.send(QueuedIoJob{std::make_unique<ThrowingTask>(), 41, {}}));
    auto completion = lane.completions.recv_timeout(std::chrono::seconds(10));
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->task_id, 41u);
    ASSERT_TRUE(std::holds_alternative<result::Failed>(completion->result));
    EXPECT_EQ(std::get<result::Failed>(completion->result).message, "Job failed: disk on fire");

    // The same thread must take this second job, which shows that the exception ended the job and
    // not the receive loop.
    ASSERT_TRUE(lane.jobs.send(QueuedIoJob{std::make_unique<FsIoTask>(job::SaveSettings{}), 42, {}}));
    completion = lane.completions.recv_timeout(std::chrono::seconds(10));
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->task_id, 42u);
}

} // namespace
} // namespace editor::workers
