/*
 * Drives an IoWorker whose lane threads the tests control, and checks submitting, cancelling,
 * polling and stopping. With a ScriptedWorker a job is submitted, next_job waits until the lane
 * has it, answer makes the lane report a result, and poll_until takes that result on the test's
 * thread. The order matters: a lane gets its next pending job only after the completion before it
 * was polled. The stop tests use lanes that watch their own cancel level instead.
 */
#include "editor/workers/queue/io_worker.h"

#include "editor/workers/queue/tests/scripted_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace editor::workers {
namespace {

using testing::ReceivedJob;
using testing::ScriptedWorker;

// The variant index tells the job's type only. A default-built job therefore matches one with
// other contents, such as a preview of another channel.
std::size_t index_of(const IoJob& job) {
    return job.index();
}

// Submits `job` and waits until its lane thread has it.
TaskId run_on_lane(ScriptedWorker& scripted, IoJob job) {
    // The lane is looked up before the job is moved into the submission.
    const TaskLane lane = catalogue_entry(job).lane;
    const auto id = scripted.worker.submit_job(std::move(job));
    EXPECT_TRUE(id.has_value());
    // The lane must be idle when this is called: a job for a busy lane stays pending until a poll
    // hands it over, and the scripted lane would not receive it here.
    const std::optional<ReceivedJob> received = scripted.lane(lane).next_job();
    EXPECT_TRUE(received && received->task_id == *id);
    return *id;
}

// Reduces the snapshot to message ids, so that one comparison checks both which tasks are listed
// and their order.
std::vector<std::string_view> snapshot_ids(const IoWorker& worker) {
    std::vector<std::string_view> ids;
    for (const i18n::UiMessage& title : worker.queue_snapshot()) {
        ids.push_back(title.id);
    }
    return ids;
}

// One job runs and 64 wait: 63 project saves, which do not coalesce, and one settings save. The
// running job does not count towards the 64.
TEST(IoWorkerFront, The65thJobForABusyLaneIsRefusedWithoutARecord) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    run_on_lane(scripted, job::OpenProject{});
    for (int i = 0; i < 63; ++i) {
        ASSERT_TRUE(worker.submit_job(job::SaveProject{}));
    }
    ASSERT_TRUE(worker.submit_job(job::SaveSettings{}));
    // The record count is taken before the refused submission, to show that a refusal adds nothing
    // to the task book.
    const std::size_t records = worker.coordinator.records.size();

    const auto refused = worker.submit_job(job::CompactProject{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (SubmitError{SubmitError::Kind::QueueFull, TaskLane::Filesystem}));
    EXPECT_EQ(refused.error().message(), "Filesystem task queue is full (capacity 64)");
    EXPECT_EQ(worker.coordinator.records.size(), records);

    // A settings save coalesces with the pending one: it is taken and the
    // queue does not grow.
    const TaskId first_save = worker.lane(TaskLane::Filesystem).pending.queue.back().task_id;
    // The pending settings save sits at the back because it was submitted last. Its replacement
    // takes over that place, so the back now carries the new id and the size stays 64.
    const auto save = worker.submit_job(job::SaveSettings{});
    ASSERT_TRUE(save);
    EXPECT_EQ(worker.lane(TaskLane::Filesystem).pending.size(), 64u);
    EXPECT_EQ(worker.coordinator.find(first_save)->state, TaskState::Cancelled);
    EXPECT_EQ(worker.lane(TaskLane::Filesystem).pending.queue.back().task_id, *save);

    // The lane still holds OpenProject, so it gets its answer before the scripted worker goes.
    scripted.lane(TaskLane::Filesystem).answer(result::OpenProject{});
}

// Checks the one job that may exceed the capacity, and the Engine lane's order: a restart first,
// then the newest job.
TEST(IoWorkerFront, AnEngineRestartIsTakenAtFullCapacityAndRunsNext) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    const TaskId running = run_on_lane(scripted, job::BakeStems{});
    // Each preview has its own channel, so none displaces another and the 64 of them fill the
    // queue.
    for (std::uint8_t channel = 0; channel < 64; ++channel) {
        ASSERT_TRUE(worker.submit_job(job::EnginePreview{channel, false}));
    }
    // A preview of a channel already waiting coalesces, so it is taken too.
    ASSERT_TRUE(worker.submit_job(job::InMemoryPreview{5, true}));
    // A keep-alive displaces nothing here and is refused, while the restart after it becomes the
    // 65th pending job.
    EXPECT_FALSE(worker.submit_job(job::KeepAliveModels{}));
    const auto restart = worker.submit_job(job::RestartEngine{});
    ASSERT_TRUE(restart);
    EXPECT_EQ(worker.lane(TaskLane::Engine).pending.size(), 65u);

    scripted.lane(TaskLane::Engine).answer(result::BakeStems{});
    // Polling the bake's completion frees the lane, and the same poll hands over the next job.
    const LanePoll poll = testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    ASSERT_EQ(poll.results.size(), 1u);
    EXPECT_EQ(poll.results[0].task_id, running);
    const std::optional<ReceivedJob> next = scripted.lane(TaskLane::Engine).next_job();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->task_id, *restart);
    EXPECT_EQ(next->job_index, index_of(job::RestartEngine{}));
    scripted.lane(TaskLane::Engine).answer(result::RestartEngine{});
    // The newest preview goes next.
    testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    // The in-memory preview for channel 5 displaced the older one and went to the back, behind
    // channel 63, so it is the newest.
    const std::optional<ReceivedJob> after = scripted.lane(TaskLane::Engine).next_job();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->job_index, index_of(job::InMemoryPreview{}));
    // Drops the 63 previews still waiting, so that none of them follows the last answer.
    worker.cancel_pending_engine();
    scripted.lane(TaskLane::Engine).answer(result::Preview{});
}

// Runs each job on a fresh worker, cancels it as often as the case lists answers, and compares the
// level the lane then shows.
TEST(IoWorkerFront, CancellingARunningJobRaisesItsLaneLevel) {
    struct Case {
        const char* name;
        IoJob job;
        std::vector<bool> answers; // of successive cancel_task calls
        // The lane's level expected after all the calls of the case.
        std::uint8_t level;
    };
    // For the first four cases each call adds one: three calls on the engine preview give 3, two
    // on the keep-alive give 2. Only the two Engine lane jobs among them answer true, from the
    // second call on. The last three keep level 0 however often they are cancelled.
    const Case cases[] = {
        {"engine preview", job::EnginePreview{0, true}, {false, true, true}, 3},
        {"keep-alive", job::KeepAliveModels{}, {false, true}, 2},
        {"filesystem job", job::SaveProject{}, {false, false}, 2},
        {"install job", job::InstallModel{}, {false, false}, 2},
        {"engine restart", job::RestartEngine{}, {false, false}, 0},
        {"settings save", job::SaveSettings{}, {false}, 0},
        {"sound cache load", job::LoadSoundCache{}, {false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWorker scripted;
        const TaskLane lane = catalogue_entry(c.job).lane;
        const TaskId id = run_on_lane(scripted, c.job);
        for (const bool answer : c.answers) {
            EXPECT_EQ(scripted.worker.cancel_task(id), answer);
        }
        EXPECT_EQ(scripted.worker.lane(lane).cancel_level->load(), c.level);
        // A cancel only raises the level. The record stays Running until the lane's own result
        // says how the job ended.
        EXPECT_EQ(scripted.worker.coordinator.find(id)->state, TaskState::Running);
        scripted.lane(lane).answer(result::Cancelled{});
        testing::poll_until(scripted.worker, [](const LanePoll& p) { return !p.results.empty(); });
        // Once the result is polled the level is back at 0, so the cancel cannot leak into the
        // lane's next job.
        EXPECT_EQ(scripted.worker.lane(lane).cancel_level->load(), 0);
        EXPECT_EQ(scripted.worker.coordinator.find(id)->state, TaskState::Cancelled);
        // A finished task has nothing left to cancel.
        EXPECT_FALSE(scripted.worker.cancel_task(id));
    }
}

TEST(IoWorkerFront, TheCancelLevelStopsAt255) {
    std::atomic<std::uint8_t> level{0};
    // 300 raises go past the range of the byte: a wrapping counter would end at 300 - 256 = 44,
    // which would look like a much weaker request than the ceiling of 255.
    for (int i = 0; i < 300; ++i) {
        raise_cancel_level(level);
    }
    EXPECT_EQ(level.load(), 255);
    // At the ceiling a raise still returns the level, 255, and leaves it unchanged.
    EXPECT_EQ(raise_cancel_level(level), 255);
    EXPECT_EQ(level.load(), 255);
}

TEST(IoWorkerFront, CancellingAQueuedTaskRemovesItFromTheSnapshot) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    // Both lanes are kept busy, so the three jobs submitted after these stay pending and can be
    // cancelled there.
    run_on_lane(scripted, job::OpenProject{});
    const TaskId restart = run_on_lane(scripted, job::RestartEngine{});
    const TaskId save = *worker.submit_job(job::SaveProject{});
    const TaskId settings = *worker.submit_job(job::SaveSettings{});
    const TaskId bake = *worker.submit_job(job::BakeStems{});
    // The two running tasks were submitted first, so the expected list is also the order of
    // submission.
    EXPECT_EQ(snapshot_ids(worker),
              (std::vector<std::string_view>{"task-open-project", "task-restart-engine", "task-save-project",
                                             "task-save-settings", "task-bake-stems"}));
    // A queued task is cancelled whether or not its kind is cancellable.
    EXPECT_TRUE(worker.cancel_task(settings));
    EXPECT_TRUE(worker.cancel_task(bake));
    // The second cancel finds the task already cancelled, and 9999 is an id that was never handed
    // out. Both answer false.
    EXPECT_FALSE(worker.cancel_task(bake));
    EXPECT_FALSE(worker.cancel_task(9999));
    EXPECT_EQ(worker.coordinator.find(settings)->state, TaskState::Cancelled);
    EXPECT_EQ(worker.coordinator.find(bake)->message, "cancelled");
    EXPECT_EQ(snapshot_ids(worker), (std::vector<std::string_view>{"task-open-project", "task-restart-engine",
                                                                   "task-save-project"}));
    // A record that says Queued without a pending job changes nothing.
    worker.coordinator.requeue_next_phase(restart);
    EXPECT_FALSE(worker.cancel_task(restart));
    EXPECT_EQ(worker.coordinator.find(restart)->state, TaskState::Queued);
    EXPECT_EQ(worker.coordinator.find(save)->state, TaskState::Queued);
    scripted.lane(TaskLane::Filesystem).answer(result::OpenProject{});
    scripted.lane(TaskLane::Engine).answer(result::RestartEngine{});
    // Both running jobs must be polled before the queued save can reach the Filesystem lane, which
    // next_job then waits for.
    testing::poll_until(worker, [](const LanePoll& p) { return p.results.size() == 2; });
    scripted.lane(TaskLane::Filesystem).next_job();
    scripted.lane(TaskLane::Filesystem).answer(result::SaveProject{});
}

// Builds up the ranking step by step: a running preview beats a queued bake, a running install
// beats the running preview, and queued tasks are told apart by time and id.
TEST(IoWorkerFront, TheForegroundTaskPrefersRunningNormalWorkThenRunningPreviewsThenTime) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    EXPECT_EQ(worker.foreground_task(), std::nullopt);

    const TaskId preview = run_on_lane(scripted, job::EnginePreview{0, false});
    const TaskId queued_first = *worker.submit_job(job::BakeStems{});
    EXPECT_EQ(worker.foreground_task(), preview);

    const TaskId install = run_on_lane(scripted, job::InstallModel{});
    EXPECT_EQ(worker.foreground_task(), install);
    // Without this the queued bake would be handed to the Engine lane after the preview, and the
    // worker would not be free of tasks below.
    worker.cancel_pending_engine();
    EXPECT_EQ(worker.coordinator.find(queued_first)->state, TaskState::Cancelled);

    scripted.lane(TaskLane::Install).answer(result::InstallModel{});
    scripted.lane(TaskLane::Engine).answer(result::Preview{});
    testing::poll_until(worker, [](const LanePoll& p) { return p.results.size() == 2; });
    EXPECT_EQ(worker.foreground_task(), std::nullopt);

    // Among queued tasks (rank 1) the later submission, then the higher id.
    const TaskId running = run_on_lane(scripted, job::OpenProject{});
    // Only the record fails; the lane still holds the job. The two saves therefore stay queued
    // while no running task competes with them.
    worker.coordinator.fail(running, "gone");
    const TaskId a = *worker.submit_job(job::SaveProject{});
    const TaskId b = *worker.submit_job(job::SaveProject{});
    // Equal submission times leave the id to decide, and `b` has the higher one. Moving `a` one
    // second later then puts time ahead of the id.
    worker.coordinator.find(b)->submitted_at = worker.coordinator.find(a)->submitted_at;
    EXPECT_EQ(worker.foreground_task(), b);
    worker.coordinator.find(a)->submitted_at += std::chrono::seconds(1);
    EXPECT_EQ(worker.foreground_task(), a);
    scripted.lane(TaskLane::Filesystem).answer(result::OpenProject{});
    // The first round polls OpenProject and passes on the first save; the second polls that save
    // and passes on the other.
    for (int i = 0; i < 2; ++i) {
        testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
        scripted.lane(TaskLane::Filesystem).next_job();
        scripted.lane(TaskLane::Filesystem).answer(result::SaveProject{});
    }
}

TEST(IoWorkerFront, PreviewActivityCountsTheRunningPreviewAndPendingOnes) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    EXPECT_FALSE(worker.has_preview_tasks());
    // A running bake is work on the same lane but no preview, so it must not count.
    run_on_lane(scripted, job::BakeStems{});
    EXPECT_FALSE(worker.has_preview_tasks());
    ASSERT_TRUE(worker.submit_job(job::InMemoryPreview{3, false}));
    EXPECT_TRUE(worker.has_preview_tasks());
    worker.cancel_pending_engine();
    EXPECT_FALSE(worker.has_preview_tasks());
    scripted.lane(TaskLane::Engine).answer(result::BakeStems{});
    // The bake has to be polled first, or the preview below would stay pending behind it.
    testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });

    run_on_lane(scripted, job::EnginePreview{1, true});
    EXPECT_TRUE(worker.has_preview_tasks());
    scripted.lane(TaskLane::Engine).answer(result::Preview{});
}

// Puts the test's own channel in place of the lane's progress channel, so that the exact events
// are known.
TEST(IoWorkerPoll, ProgressRaisesTheTaskAndComesBackForTheDisplay) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    const TaskId id = run_on_lane(scripted, job::BakeStems{});
    auto [sender, receiver] = base::make_channel<IoProgress>();
    worker.lane(TaskLane::Engine).progress = std::move(receiver);
    // Both events are sent before the one poll, so it returns both. The second carries the lower
    // fraction 0.2 and an empty message, yet the record keeps 0.4 and the message "progress".
    sender.send(IoProgress{id, i18n::UiMessage("bake-preparing"), 0.4f, {}, {}, {}});
    sender.send(IoProgress{id, {}, 0.2f, {}, {}, {}});
    const LanePoll poll = worker.poll_lanes();
    ASSERT_EQ(poll.progress.size(), 2u);
    EXPECT_EQ(worker.coordinator.find(id)->fraction, 0.4f);
    EXPECT_EQ(worker.coordinator.find(id)->message, "progress");
    scripted.lane(TaskLane::Engine).answer(result::BakeStems{});
}

// Follows one task through prepare on the Filesystem lane, render on the Engine lane and commit on
// the Filesystem lane, with the same id and the same record throughout.
TEST(IoWorkerPoll, AVoiceStemExportRunsItsThreePhasesAsOneTask) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    // Atomic because the lane threads call the repaint callback while the test's thread reads the
    // count.
    std::atomic<int> repaints{0};
    const auto repaint = std::make_shared<const GuiContext>(GuiContext{[&] { ++repaints; }});
    const auto id = worker.submit_job(job::PrepareVoiceStemExport{}, repaint);
    ASSERT_TRUE(id);
    // The reference stays valid because no other record is inserted and the vector does not move
    // its elements.
    const TaskRecord& record = *worker.coordinator.find(*id);
    ASSERT_EQ(scripted.lane(TaskLane::Filesystem).next_job()->task_id, *id);
    // Copied now, to be compared after the next phase has marked the task running again.
    const auto first_start = record.started_at;

    scripted.lane(TaskLane::Filesystem).answer(result::PrepareVoiceStemExport{});
    LanePoll poll = testing::poll_until(
        worker, [&](const LanePoll&) { return record.lane == TaskLane::Engine; }, repaint);
    // The result of an inner phase is consumed by the follow-up job and is not handed to the
    // caller.
    EXPECT_TRUE(poll.results.empty());
    const std::optional<ReceivedJob> render = scripted.lane(TaskLane::Engine).next_job();
    ASSERT_TRUE(render);
    EXPECT_EQ(render->task_id, *id);
    EXPECT_EQ(render->job_index, index_of(job::RenderVoiceStems{}));
    EXPECT_EQ(record.state, TaskState::Running);
    EXPECT_EQ(record.started_at, first_start);

    scripted.lane(TaskLane::Engine).answer(result::RenderVoiceStems{});
    testing::poll_until(
        worker, [&](const LanePoll&) { return record.lane == TaskLane::Filesystem; }, repaint);
    const std::optional<ReceivedJob> commit = scripted.lane(TaskLane::Filesystem).next_job();
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->job_index, index_of(job::CommitVoiceStemExport{}));

    scripted.lane(TaskLane::Filesystem).answer(result::CommitVoiceStemExport{});
    poll = testing::poll_until(
        worker, [](const LanePoll& p) { return !p.results.empty(); }, repaint);
    // Only the last phase delivers a result, so the whole export yields exactly one.
    ASSERT_EQ(poll.results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<result::CommitVoiceStemExport>(poll.results[0].result));
    EXPECT_EQ(record.state, TaskState::Completed);
    EXPECT_EQ(record.title.id, "task-export-voice-stems");
    // The follow-up phases added no records of their own.
    EXPECT_EQ(worker.coordinator.records.size(), 1u);
    // The lane wakes the GUI just after it sent the completion.
    for (int i = 0; i < 1000 && repaints.load() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One repaint for each of the three completions. The wait above gives up after 1000 sleeps, so
    // a missing wake-up fails here instead of hanging.
    EXPECT_EQ(repaints.load(), 3);
}

TEST(IoWorkerPoll, AFollowUpThatCannotBeQueuedFailsTheTask) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    run_on_lane(scripted, job::RenderVoiceStems{});
    const TaskId render = worker.lane(TaskLane::Engine).running->task_id;
    // OpenProject occupies the Filesystem lane and 64 saves fill its queue, so the commit that
    // should follow the render finds no room.
    run_on_lane(scripted, job::OpenProject{});
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(worker.submit_job(job::SaveProject{}));
    }
    scripted.lane(TaskLane::Engine).answer(result::RenderVoiceStems{});
    const LanePoll poll = testing::poll_until(worker, [](const LanePoll& p) { return !p.errors.empty(); });
    // The refusal comes back as an error text and not as a result. The same text becomes the
    // message of the failed record.
    ASSERT_EQ(poll.errors, std::vector<std::string>{"Filesystem task queue is full (capacity 64)"});
    EXPECT_TRUE(poll.results.empty());
    EXPECT_EQ(worker.coordinator.find(render)->state, TaskState::Failed);
    EXPECT_EQ(worker.coordinator.find(render)->message, "Filesystem task queue is full (capacity 64)");
    // A task that is not waiting for a next phase cannot be continued.
    EXPECT_EQ(worker.continue_task(render, job::CommitVoiceStemExport{}).error(),
              (SubmitError{SubmitError::Kind::LaneUnavailable, TaskLane::Filesystem}));
    // Empties the queue directly, so that no save follows when OpenProject is answered. The
    // records of the saves are not touched by this.
    worker.lane(TaskLane::Filesystem).pending.clear();
    scripted.lane(TaskLane::Filesystem).answer(result::OpenProject{});
}

// Ends the Engine thread while it holds a job and two more wait, then checks what becomes of the
// three tasks and of later submissions.
TEST(IoWorkerPoll, ALaneWhoseThreadEndsMidJobBecomesUnavailable) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    const TaskId running = run_on_lane(scripted, job::BakeStems{});
    const TaskId pending_a = *worker.submit_job(job::KeepAliveModels{});
    const TaskId pending_b = *worker.submit_job(job::EnginePreview{2, false});
    scripted.lane(TaskLane::Engine).end_thread();

    const LanePoll poll = testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    // Only the running task gets a result. The two waiting ones are failed in their records alone.
    ASSERT_EQ(poll.results.size(), 1u);
    EXPECT_EQ(poll.results[0].task_id, running);
    ASSERT_TRUE(std::holds_alternative<result::Failed>(poll.results[0].result));
    EXPECT_EQ(std::get<result::Failed>(poll.results[0].result).message,
              "Engine task lane stopped unexpectedly");
    const LaneWorker& engine = worker.lane(TaskLane::Engine);
    EXPECT_TRUE(engine.unavailable);
    EXPECT_FALSE(engine.running);
    EXPECT_TRUE(engine.pending.empty());
    EXPECT_EQ(worker.coordinator.find(running)->state, TaskState::Failed);
    // The record carries just the state's name, because terminal stores that; the longer text is
    // in the result. The waiting tasks are closed with the lane's message instead.
    EXPECT_EQ(worker.coordinator.find(running)->message, "failed");
    for (const TaskId id : {pending_a, pending_b}) {
        EXPECT_EQ(worker.coordinator.find(id)->state, TaskState::Failed);
        EXPECT_EQ(worker.coordinator.find(id)->message, "Engine task lane is unavailable");
    }

    // Later polls report nothing more; submissions are refused without a record.
    EXPECT_TRUE(worker.poll_lanes().results.empty());
    const std::size_t records = worker.coordinator.records.size();
    const auto refused = worker.submit_job(job::RestartEngine{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Engine task lane is unavailable");
    EXPECT_EQ(worker.coordinator.records.size(), records);
    // dispatch_next answers with an error before it looks at the queue, once the lane is marked
    // unavailable.
    EXPECT_FALSE(worker.lane(TaskLane::Engine).dispatch_next(worker.coordinator));

    // A continued task still lands in the lane's queue, and is reported.
    run_on_lane(scripted, job::PrepareVoiceStemExport{});
    const TaskId export_task = worker.lane(TaskLane::Filesystem).running->task_id;
    scripted.lane(TaskLane::Filesystem).answer(result::PrepareVoiceStemExport{});
    const LanePoll continued =
        testing::poll_until(worker, [](const LanePoll& p) { return !p.errors.empty(); });
    EXPECT_EQ(continued.errors, std::vector<std::string>{"Engine task lane is unavailable"});
    EXPECT_EQ(worker.coordinator.find(export_task)->state, TaskState::Failed);
    EXPECT_EQ(snapshot_ids(worker), std::vector<std::string_view>{"task-export-voice-stems"});
}

// Here the thread ends after a proper answer, so the loss shows only when the next job is sent.
TEST(IoWorkerPoll, TheFirstHandOverToAGoneThreadFailsTheTaskItTook) {
    ScriptedWorker scripted;
    IoWorker& worker = scripted.worker;
    run_on_lane(scripted, job::KeepAliveModels{});
    const TaskId waiting = *worker.submit_job(job::BakeStems{});
    scripted.lane(TaskLane::Engine).answer_and_end(result::KeepAliveModels{});
    const LanePoll poll = testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    ASSERT_EQ(poll.results.size(), 1u);
    // The answer sent before the end still counts as the job's result; only the bake taken for the
    // hand-over fails.
    EXPECT_TRUE(std::holds_alternative<result::KeepAliveModels>(poll.results[0].result));
    EXPECT_TRUE(worker.lane(TaskLane::Engine).unavailable);
    EXPECT_EQ(worker.coordinator.find(waiting)->state, TaskState::Failed);
    EXPECT_EQ(worker.coordinator.find(waiting)->message, "Engine task lane is unavailable");
}

// A lane whose job runs until its cancel level reaches `until` (a job that
// ends by itself instead, about 300 ms after it starts, when `until` is 0)
// and keeps the level it ended with.
struct CancelWatch {
    // Set before the lane is spawned and only read afterwards, so it need not be atomic.
    std::uint8_t until = 1;
    std::atomic<bool> started{false};
    // -1 stands for a job that has not ended, a value no cancel level can have.
    std::atomic<int> ended_with{-1};

    static LaneBody body(std::shared_ptr<CancelWatch> watch) {
        // The lambda shares ownership of the watch, so the lane thread can still write to it if
        // the test's own pointer goes first.
        return [watch](LaneThreadEnds ends) {
            while (std::optional<QueuedIoJob> queued = ends.jobs.recv()) {
                // The reset comes before `started` is set. The other way round, a cancel sent as
                // soon as the test saw the start could be wiped out.
                ends.cancel_level->store(0);
                watch->started = true;
                if (watch->until == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
                // With `until` at 0 this loop never runs, since no unsigned level is below 0; the
                // sleep above is then the whole job.
                while (ends.cancel_level->load() < watch->until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Stored before the completion is sent, so whoever has seen the completion also
                // finds the final level.
                watch->ended_with = ends.cancel_level->load();
                (void)ends.completions.send(IoCompletion{result::Cancelled{}, queued->task_id});
            }
        };
    }
};

struct WatchedWorker {
    // Indexed in the order in which start spawns the lanes: Filesystem, Engine, Install.
    std::array<std::shared_ptr<CancelWatch>, kLaneCount> lanes{
        std::make_shared<CancelWatch>(), std::make_shared<CancelWatch>(), std::make_shared<CancelWatch>()};

    IoWorker start(std::uint8_t fs_until, std::uint8_t engine_until, std::uint8_t install_until) {
        lanes[0]->until = fs_until;
        lanes[1]->until = engine_until;
        lanes[2]->until = install_until;
        IoWorker worker({LaneWorker::spawn(TaskLane::Filesystem, CancelWatch::body(lanes[0])),
                         LaneWorker::spawn(TaskLane::Engine, CancelWatch::body(lanes[1])),
                         LaneWorker::spawn(TaskLane::Install, CancelWatch::body(lanes[2]))});
        // Each lane is idle and gets one job, which is handed over at once.
        EXPECT_TRUE(worker.submit_job(job::SaveProject{}));
        EXPECT_TRUE(worker.submit_job(job::BakeStems{}));
        EXPECT_TRUE(worker.submit_job(job::InstallRuntime{}));
        // Waits until every lane is inside its job. A stop asked earlier could reach a job before
        // its reset of the level, and the levels checked later would mean nothing.
        for (const auto& lane : lanes) {
            while (!lane->started) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return worker;
    }
};

TEST(IoWorkerStop, CancelsTheEngineAndInstallJobsLetsTheFilesystemJobFinishAndWaits) {
    WatchedWorker watched;
    // The save ends by itself, while the bake and the install each wait for one cancel.
    IoWorker worker = watched.start(0, 1, 1);
    ASSERT_TRUE(worker.submit_job(job::SaveSettings{})); // waits behind the save: dropped
    worker.stop();
    EXPECT_EQ(watched.lanes[0]->ended_with, 0) << "the save ran to its end, not cancelled";
    EXPECT_EQ(watched.lanes[1]->ended_with, 1) << "a first cancel: the engine gets CancelJob";
    EXPECT_EQ(watched.lanes[2]->ended_with, 1);
    for (const LaneWorker& lane : worker.lanes) {
        // A thread that is no longer joinable has been joined, so stop did wait for each lane.
        EXPECT_FALSE(lane.thread.joinable()) << lane_thread_name(lane.lane);
        EXPECT_TRUE(lane.pending.queue.empty());
    }
}

// The bake holds out until level 2, which the first cancel does not reach, so stopping has to wait
// out the grace before it insists.
TEST(IoWorkerStop, AJobThatOutlastsTheFirstCancelGetsTheSecondAfterTheGrace) {
    WatchedWorker watched;
    // The clock starts before the worker does, so the measured time also includes its start. The
    // check is therefore only a lower bound.
    const auto started = std::chrono::steady_clock::now();
    { IoWorker worker = watched.start(0, 2, 1); } // dropping the worker stops it
    EXPECT_GE(std::chrono::steady_clock::now() - started, IoWorker::kStopGrace);
    EXPECT_EQ(watched.lanes[1]->ended_with, 2) << "the second cancel kills the engine child";
    // The install ended on the first cancel, so the second did not change the level it recorded.
    EXPECT_EQ(watched.lanes[2]->ended_with, 1);
}

} // namespace
} // namespace editor::workers
