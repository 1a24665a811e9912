/*
 * Runs the Engine lane's jobs against a fake engine process whose answers are set by rule strings,
 * and checks both the job results and the engine's own record of starts and requests. The
 * ensure_engine tests hold an EngineSlot themselves. The lane tests submit jobs to an IoWorker,
 * often wait until a request has reached the engine, and then poll for results. A child left in a
 * slot has to be released before the fake engine's scope ends, which is what release_engine and
 * the explicit resets are for. One test uses the real engine instead.
 */
#include "editor/workers/jobs/engine_jobs.h"

#include "editor/diagnostics/thread_diagnostic.h"
#include "editor/engine_client/tests/fake_engine.h"
#include "editor/engine_client/tests/studio_peer.h"
#include "editor/workers/queue/io_worker.h"
#include "editor/workers/queue/tests/scripted_lane.h"
#include "project_store/project_store.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <thread>

namespace editor::workers {
namespace {

// The fake engine of one scope, in a process that ignores SIGPIPE as the
// editor does (a write to a gone child is then an error value).
struct FakeEngineScope : editor::engine_client::testing::FakeEngineScope {
    explicit FakeEngineScope(const std::string& rules)
        : editor::engine_client::testing::FakeEngineScope(rules) {
        editor::engine_client::testing::ignore_sigpipe();
    }
};

using editor::engine_client::testing::kBuiltQuillstone;
using workers::testing::poll_until;

// Differs from the default of no runtime library, which is what makes ensure_engine replace a
// child. The fake engine's start record gives it back as text for comparison.
const std::filesystem::path kRuntime = "/opt/velmora-test/libonnxruntime.so";

// The diagnostics file name carries the UTC date, so a local date would name another file for part
// of the day. gmtime_r fills the caller's struct and shares no static buffer with the lane
// threads.
std::string today_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return date;
}

// A named function because EXPECT_PRED2 takes a callable with two arguments and prints both when
// it fails.
bool starts_with(const std::string& text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// The position of the first request of `kind` read by process `pid`.
std::size_t request_at(const editor::engine_client::testing::FakeRecord& record, const std::string& pid,
                       const std::string& kind) {
    for (std::size_t i = 0; i < record.requests.size(); ++i) {
        if (record.requests[i].pid == pid && record.requests[i].kind == kind) {
            return i;
        }
    }
    // Not found ranks after every real position, so a test that needs the request to exist
    // compares with SIZE_MAX itself.
    return SIZE_MAX;
}

// Waits until the fake engines have read `n` requests of `kind`.
bool wait_for_requests(const FakeEngineScope& fake, const std::string& kind, int n) {
    // 1000 looks 10 ms apart, so it gives up after ten seconds at the earliest. A true result
    // means that the job has left the lane's queue and its request has arrived, which the cancel
    // tests need before they act.
    for (int i = 0; i < 1000; ++i) {
        // At least n, as more requests may arrive between two looks.
        if (fake.record().count(kind) >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A task queue whose Engine lane starts with a handshaken child on
// `project` in its slot, as an earlier preview or bake would have left it.
IoWorker worker_with_child(std::filesystem::path project) {
    // Captures the path by value, because the lane thread may run this after worker_with_child has
    // returned.
    auto engine_lane = [project](LaneThreadEnds ends) {
        EngineSlot slot;
        (void)ensure_engine(slot, project, 0, std::nullopt);
        run_lane_loop(std::move(ends), std::move(slot));
    };
    // The lanes are listed in the order of the TaskLane values.
    return IoWorker{
        {LaneWorker::spawn(TaskLane::Filesystem), LaneWorker::spawn(TaskLane::Engine, engine_lane),
         LaneWorker::spawn(TaskLane::Install)},
        TaskCoordinator{},
    };
}

// Releases the Engine lane's child through a restart, so that it is gone
// before the test's scope (and the fake engine's files) ends.
void release_engine(IoWorker& worker) {
    const auto restart = worker.submit_job(job::RestartEngine{});
    // An ASSERT in a helper returns from the helper only; the calling test carries on after a
    // failure here.
    ASSERT_TRUE(restart);
    const LanePoll poll = poll_until(worker, [&](const LanePoll& p) {
        for (const IoCompletion& c : p.results) {
            if (c.task_id == *restart) {
                return true;
            }
        }
        return false;
    });
    ASSERT_FALSE(poll.results.empty());
}

// The pointer goes into `poll`, which has to outlive it. Null means that the task has no result
// there yet.
const IoResult* result_of(const LanePoll& poll, TaskId id) {
    for (const IoCompletion& c : poll.results) {
        if (c.task_id == id) {
            return &c.result;
        }
    }
    return nullptr;
}

TEST(EnsureEngine, JobsOnOneProjectAndRuntimeShareOneChildAndOneHandshake) {
    FakeEngineScope fake("");
    EngineSlot slot;
    ASSERT_EQ(ensure_engine(slot, fake.project(), 4, std::nullopt), std::nullopt);
    ASSERT_TRUE(slot.child);
    const pid_t pid = slot.child->pid();
    // The same file named with a doubled separator.
    const std::filesystem::path same = fake.scratch().string() + "//workspace.velmora";
    EXPECT_EQ(ensure_engine(slot, same, 5, std::nullopt), std::nullopt);
    EXPECT_EQ(slot.child->pid(), pid);
    EXPECT_EQ(fake.record().starts.size(), 1u);
    EXPECT_EQ(fake.record().summary(), "1 Handshake");
    // The second call passed revision 5, but a child that is kept is not handshaken again, so the
    // only request carries the 4 of the first call.
    EXPECT_EQ(fake.record().requests[0].revision, 4u);
    slot.child.reset();
}

TEST(EnsureEngine, AnotherRuntimeLibraryReplacesTheChildAfterItsSuccessorsHandshake) {
    FakeEngineScope fake("");
    EngineSlot slot;
    ASSERT_EQ(ensure_engine(slot, fake.project(), 0, std::nullopt), std::nullopt);
    const std::string first = std::to_string(slot.child->pid());
    // The runtime library goes from none to kRuntime and back to none. Each change needs a new
    // process, and the return to none does not bring the first one back, hence three starts.
    ASSERT_EQ(ensure_engine(slot, fake.project(), 0, kRuntime), std::nullopt);
    const std::string second = std::to_string(slot.child->pid());
    ASSERT_EQ(ensure_engine(slot, fake.project(), 0, std::nullopt), std::nullopt);
    const std::string third = std::to_string(slot.child->pid());
    // Let go before the record is read, because the third child's Shutdown is among the things
    // checked.
    slot.child.reset();

    const editor::engine_client::testing::FakeRecord record = fake.record();
    ASSERT_EQ(record.starts.size(), 3u);
    EXPECT_EQ(record.starts[0].runtime_library, "-");
    EXPECT_EQ(record.starts[1].runtime_library, kRuntime.string());
    EXPECT_EQ(record.starts[2].runtime_library, "-");
    // Each old child hears Shutdown only after its successor's handshake.
    EXPECT_LT(request_at(record, second, "Handshake"), request_at(record, first, "Shutdown"));
    EXPECT_LT(request_at(record, third, "Handshake"), request_at(record, second, "Shutdown"));
    EXPECT_NE(request_at(record, third, "Shutdown"), SIZE_MAX);
}

TEST(EnsureEngine, AFailedLaunchKeepsTheOldChild) {
    struct Case {
        const char* name;
        const char* rules;
        bool missing_executable;
        const char* prefix;
    };
    // In the rules, "#2" picks the second handshake, so the first launch succeeds and only the
    // replacement fails.
    const Case cases[] = {
        {"unstartable executable", "", true, "Launch Quillstone: engine I/O failed: "},
        {"wrong engine version", "Handshake#2=version:9.9.9", false,
         "Launch Quillstone: engine startup failed: engine failed (ProtocolMismatch): incompatible "
         "Quillstone "
         "engine 9.9.9; Velmora 0.1.0-beta.3 requires the matching engine binary"},
        {"engine dies in its handshake", "Handshake#2=die", false,
         "Launch Quillstone: engine startup failed: engine exited before completing the request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngineScope fake(c.rules);
        EngineSlot slot;
        ASSERT_EQ(ensure_engine(slot, fake.project(), 0, std::nullopt), std::nullopt);
        const pid_t pid = slot.child->pid();
        std::optional<test_support::ScopedEnv> missing;
        if (c.missing_executable) {
            // Set after the first launch, so only the replacement finds no executable. It stays in
            // force to the end of the round, so the last ensure_engine call can succeed only by
            // reusing the old child.
            missing.emplace("QUILLSTONE_BIN", (fake.scratch() / "no-such-quillstone").string());
        }
        const std::optional<IoResult> failed = ensure_engine(slot, fake.project(), 0, kRuntime);
        ASSERT_TRUE(failed && std::holds_alternative<result::Failed>(*failed));
        EXPECT_PRED2(starts_with, std::get<result::Failed>(*failed).message, c.prefix);
        ASSERT_TRUE(slot.child);
        EXPECT_EQ(slot.child->pid(), pid);
        EXPECT_EQ(slot.child->runtime_library(), std::nullopt);
        // The old child still serves: keeping it asks nothing new of it.
        EXPECT_EQ(ensure_engine(slot, fake.project(), 0, std::nullopt), std::nullopt);
        slot.child.reset();
    }
}

TEST(EngineFailure, EngineAnswersKeepTheirCodeOtherErrorsBecomeFailures) {
    // The result's message is the label, a colon and the engine's own words. The code travels
    // beside it as a value and is not written into the text.
    const IoResult answered = engine_failure(
        "Clear model residency",
        engine_client::EngineError::failed(studio_protocol::FailureCode::StaleRevision, "revision 3 != 4"));
    ASSERT_TRUE(std::holds_alternative<result::EngineFailed>(answered));
    EXPECT_EQ(std::get<result::EngineFailed>(answered).message, "Clear model residency: revision 3 != 4");
    EXPECT_EQ(std::get<result::EngineFailed>(answered).code, studio_protocol::FailureCode::StaleRevision);

    // These errors are no answers from the engine and bring no FailureCode, so the result is a
    // plain Failed with the label in front of the error's description.
    const struct {
        engine_client::EngineError error;
        const char* message;
    } others[] = {
        {engine_client::EngineError::exited(), "Bake: engine exited before completing the request"},
        {engine_client::EngineError::timed_out(std::chrono::seconds(600)),
         "Bake: engine request timed out after 600s without a matching event"},
        {engine_client::EngineError::startup("x"), "Bake: engine startup failed: x"},
    };
    for (const auto& other : others) {
        const IoResult failed = engine_failure("Bake", other.error);
        ASSERT_TRUE(std::holds_alternative<result::Failed>(failed));
        EXPECT_EQ(std::get<result::Failed>(failed).message, other.message);
    }
}

TEST(EngineLaneJobs, WithAnEmptySlotNeitherJobStartsAnEngineOrOpensTheProject) {
    FakeEngineScope fake("");
    IoWorker worker = IoWorker::spawn();
    // ProjectStore::open is what the last test uses to create a project at a new path, so a file
    // appearing here would show that a job had opened it.
    const std::filesystem::path project = fake.scratch() / "never-opened.velmora";
    const TaskId keep = *worker.submit_job(job::KeepAliveModels{project});
    const TaskId restart = *worker.submit_job(job::RestartEngine{});
    const LanePoll poll = poll_until(worker, [](const LanePoll& p) { return p.results.size() == 2; });
    ASSERT_NE(result_of(poll, keep), nullptr);
    EXPECT_TRUE(std::holds_alternative<result::KeepAliveModels>(*result_of(poll, keep)));
    EXPECT_TRUE(std::holds_alternative<result::RestartEngine>(*result_of(poll, restart)));
    EXPECT_FALSE(std::filesystem::exists(project));
    EXPECT_TRUE(fake.record().starts.empty());
}

TEST(EngineLaneJobs, TheLaneDrainsNewestFirstWithARestartAheadBehindABusyKeepAlive) {
    // The rule holds the keep-alive's answer back until fake.release(), so the four jobs submitted
    // next pile up behind it and their order can be seen.
    FakeEngineScope fake("ModelSectionsKeepAlive=wait-release");
    IoWorker worker = worker_with_child(fake.project());
    const TaskId keep = *worker.submit_job(job::KeepAliveModels{fake.project()});
    ASSERT_TRUE(wait_for_requests(fake, "ModelSectionsKeepAlive", 1));
    const TaskId preview_a = *worker.submit_job(job::EnginePreview{0, false});
    const TaskId bake = *worker.submit_job(job::BakeStems{});
    const TaskId preview_b = *worker.submit_job(job::EnginePreview{1, true});
    const TaskId restart = *worker.submit_job(job::RestartEngine{});
    EXPECT_EQ(worker.coordinator.find(keep)->state, TaskState::Running);

    fake.release();
    const LanePoll poll = poll_until(worker, [](const LanePoll& p) { return p.results.size() == 5; });
    std::vector<TaskId> order;
    for (const IoCompletion& c : poll.results) {
        order.push_back(c.task_id);
    }
    // The keep-alive was already running and ends first. The restart overtakes the rest although
    // it was submitted last; then come the waiting jobs from newest to oldest: preview_b, bake,
    // preview_a.
    EXPECT_EQ(order, (std::vector<TaskId>{keep, restart, preview_b, bake, preview_a}));
    EXPECT_TRUE(std::holds_alternative<result::KeepAliveModels>(poll.results[0].result));
    // The restart released the child: it heard Shutdown after the keep-alive.
    EXPECT_EQ(fake.record().summary(), "1 Handshake, 2 ModelSectionsKeepAlive, 3 Shutdown");
}

TEST(EngineLaneJobs, ARunningKeepAliveCancelledOnceEndsThroughOneCancelJob) {
    // The engine reads the keep-alive but never answers it, so nothing but the cancel can end the
    // job.
    FakeEngineScope fake("ModelSectionsKeepAlive=silent");
    IoWorker worker = worker_with_child(fake.project());
    const TaskId keep = *worker.submit_job(job::KeepAliveModels{fake.project()});
    ASSERT_TRUE(wait_for_requests(fake, "ModelSectionsKeepAlive", 1));
    EXPECT_FALSE(worker.cancel_task(keep));
    const LanePoll poll = poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    ASSERT_EQ(poll.results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(poll.results[0].result));
    EXPECT_EQ(worker.coordinator.find(keep)->state, TaskState::Cancelled);
    // The level belongs to the lane and not to the task; left raised, it would carry over to the
    // next job there.
    EXPECT_EQ(worker.lane(TaskLane::Engine).cancel_level->load(), 0);
    release_engine(worker);
    const editor::engine_client::testing::FakeRecord record = fake.record();
    // The cancel names job-2, matching the keep-alive's place as request 2. The Shutdown and the
    // single start show that the child outlived the cancel.
    EXPECT_EQ(record.summary(), "1 Handshake, 2 ModelSectionsKeepAlive, 3 CancelJob job-2, 4 Shutdown");
    EXPECT_EQ(record.starts.size(), 1u);
}

TEST(EngineLaneJobs, ARunningKeepAliveCancelledTwiceEndsThroughARestart) {
    // The engine accepts the cancel but stays silent on the keep-alive, so the first cancel cannot
    // finish the job and a second one is needed.
    FakeEngineScope fake("ModelSectionsKeepAlive=silent;CancelJob=accept");
    IoWorker worker = worker_with_child(fake.project());
    const TaskId keep = *worker.submit_job(job::KeepAliveModels{fake.project()});
    ASSERT_TRUE(wait_for_requests(fake, "ModelSectionsKeepAlive", 1));
    EXPECT_FALSE(worker.cancel_task(keep));
    // Without this wait the second cancel could come before the lane has acted on the first, and
    // the CancelJob expected in the record might never be sent.
    ASSERT_TRUE(wait_for_requests(fake, "CancelJob", 1));
    EXPECT_TRUE(worker.cancel_task(keep));
    EXPECT_EQ(worker.lane(TaskLane::Engine).cancel_level->load(), 2);
    const LanePoll poll = poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    ASSERT_EQ(poll.results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(poll.results[0].result));
    EXPECT_EQ(worker.lane(TaskLane::Engine).cancel_level->load(), 0);
    release_engine(worker);
    // The killed child was replaced in place and handshaken again.
    const editor::engine_client::testing::FakeRecord record = fake.record();
    EXPECT_EQ(record.starts.size(), 2u);
    // The killed child leaves no Shutdown. The one at the end comes from its successor, let go by
    // release_engine.
    EXPECT_EQ(record.summary(),
              "1 Handshake, 2 ModelSectionsKeepAlive, 3 CancelJob job-2, 4 Handshake, 5 Shutdown");
}

TEST(EngineLaneJobs, AnEngineFailureIsRecordedInTheEngineLanesDiagnostics) {
    FakeEngineScope fake("ModelSectionsKeepAlive=fail:InvalidProject");
    IoWorker worker = worker_with_child(fake.project());
    const TaskId keep = *worker.submit_job(job::KeepAliveModels{fake.project()});
    const LanePoll poll = poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    ASSERT_EQ(poll.results.size(), 1u);
    const auto* failed = std::get_if<result::EngineFailed>(&poll.results[0].result);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Clear model residency: fake failure");
    EXPECT_EQ(failed->code, studio_protocol::FailureCode::InvalidProject);
    // The record shows only the fixed word; the engine's text is in the result and in the
    // diagnostics file.
    EXPECT_EQ(worker.coordinator.find(keep)->message, "failed");
    release_engine(worker);

    // Looked for only after the restart has answered, when the lane is past the failed job.
    const std::filesystem::path file =
        fake.scratch() / "data" / "diagnostics" / "panics" /
        diagnostics::thread_diagnostic_file_name(today_utc(), "velmora-engine");
    // Spells the name out, because the path above is built by the naming function itself and would
    // follow any change to it unnoticed.
    EXPECT_EQ(file.filename().string(), "p" + today_utc() + "_velmora-engine_.log");
    EXPECT_EQ(test_support::read_file(file),
              "--- error ---\nthread: velmora-engine\nerror: Clear model residency: fake failure\n");
}

TEST(EngineLaneJobs, AKeepAliveWhoseProjectCannotBeOpenedFailsBeforeAskingTheEngine) {
    FakeEngineScope fake("");
    IoWorker worker = worker_with_child(fake.project());
    // A folder is no project file.
    const TaskId keep = *worker.submit_job(job::KeepAliveModels{fake.scratch()});
    const LanePoll poll = poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    ASSERT_EQ(poll.results.size(), 1u);
    // A plain Failed and not EngineFailed: the job stops at opening the project, so no engine
    // answer with a code exists. The record at the end confirms it, with no keep-alive between
    // Handshake and Shutdown.
    const auto* failed = std::get_if<result::Failed>(&poll.results[0].result);
    ASSERT_NE(failed, nullptr);
    EXPECT_PRED2(starts_with, failed->message, "Clear model residency: ");
    EXPECT_EQ(worker.coordinator.find(keep)->state, TaskState::Failed);
    release_engine(worker);
    EXPECT_EQ(fake.record().summary(), "1 Handshake, 2 Shutdown");
}

TEST(EngineLaneJobs, AKeepAliveAgainstTheRealEngineCompletes) {
    // Called here because this test has no FakeEngineScope to do it.
    editor::engine_client::testing::ignore_sigpipe();
    test_support::TempDir scratch("keep-alive-real");
    test_support::ScopedEnv bin("QUILLSTONE_BIN", kBuiltQuillstone);
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", (scratch.path() / "data").string());
    const std::filesystem::path project = scratch.path() / "workspace.velmora";
    // Creates the project file the job will open. The store returned is a temporary and is gone
    // again before the worker starts its engine.
    ASSERT_TRUE(project_store::ProjectStore::open(project));
    IoWorker worker = worker_with_child(project);
    const TaskId keep = *worker.submit_job(job::KeepAliveModels{project});
    const LanePoll poll = poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    ASSERT_EQ(poll.results.size(), 1u);
    // Adds the failure's text to the report without ending the test, so the checks below still
    // run.
    if (const std::string* failure = failure_message(poll.results[0].result)) {
        ADD_FAILURE() << *failure;
    }
    EXPECT_TRUE(std::holds_alternative<result::KeepAliveModels>(poll.results[0].result));
    EXPECT_EQ(worker.coordinator.find(keep)->state, TaskState::Completed);
    // Not every progress entry carries a log line, so one that does and belongs to this task is
    // enough.
    bool engine_log = false;
    for (const IoProgress& progress : poll.progress) {
        engine_log = engine_log || (progress.task_id == keep && progress.log.has_value());
    }
    EXPECT_TRUE(engine_log);
    release_engine(worker);
}

} // namespace
} // namespace editor::workers
