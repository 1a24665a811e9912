// The application's task submission and per-frame poll over real lane
// threads whose jobs the test answers (and whose progress it sends) by hand.
#include "editor/ui/application/poll_tasks.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/foundation/translate.h"
#include "editor/workers/queue/tests/scripted_lane.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>

namespace editor::ui {
namespace {

using workers::TaskId;
using workers::TaskLane;
using workers::TaskState;
using workers::testing::ScriptedLane;
namespace job = workers::job;
namespace result = workers::result;

// Scripted lanes whose progress channels the test writes into.
struct TappedLanes {
    // Shared between the lane threads, which store their senders, and the test thread, which uses
    // them; the mutex guards the array. A slot stays empty until its lane's thread has entered the
    // body below. Each body holds its own shared pointer, so the taps live as long as a thread may
    // still reach them.
    struct Taps {
        std::mutex mutex;
        std::array<std::optional<base::Sender<workers::IoProgress>>, workers::kLaneCount> senders;
    };
    // Indexed by the number of the TaskLane, as are the senders, so both arrays need one entry for
    // each lane.
    std::array<std::shared_ptr<ScriptedLane>, workers::kLaneCount> lanes{
        std::make_shared<ScriptedLane>(), std::make_shared<ScriptedLane>(), std::make_shared<ScriptedLane>()};
    std::shared_ptr<Taps> taps = std::make_shared<Taps>();

    // Wraps the scripted lane's body in one that first keeps a copy of the progress sender. The
    // copy has to be made before inner takes the ends, since they are moved into it and the sender
    // would be gone.
    workers::LaneBody body(TaskLane lane) {
        return [taps = taps, inner = ScriptedLane::body(lanes[static_cast<std::size_t>(lane)]),
                lane](workers::LaneThreadEnds ends) {
            {
                // The lock covers the store alone and is released before inner runs; otherwise
                // send would wait on a lane that is still busy with its jobs.
                std::lock_guard lock(taps->mutex);
                taps->senders[static_cast<std::size_t>(lane)] = ends.progress;
            }
            inner(std::move(ends));
        };
    }
    // Starts one real thread for each lane, with a fresh coordinator, so task ids begin anew for
    // each fixture.
    workers::IoWorker worker() {
        return workers::IoWorker{
            {workers::LaneWorker::spawn(TaskLane::Filesystem, body(TaskLane::Filesystem)),
             workers::LaneWorker::spawn(TaskLane::Engine, body(TaskLane::Engine)),
             workers::LaneWorker::spawn(TaskLane::Install, body(TaskLane::Install))},
            workers::TaskCoordinator{}};
    }
    ScriptedLane& lane(TaskLane which) { return *lanes[static_cast<std::size_t>(which)]; }
    // Works once the lane's thread has stored its sender. The tests make sure of that by waiting
    // for a job on the lane first, through start or next_job.
    void send(TaskLane lane, workers::IoProgress progress) {
        std::lock_guard lock(taps->mutex);
        ASSERT_TRUE(taps->senders[static_cast<std::size_t>(lane)]);
        ASSERT_TRUE(taps->senders[static_cast<std::size_t>(lane)]->send(std::move(progress)));
    }
};

struct TaskPolling : ::testing::Test {
    // The settings the application writes when it ends go to this folder.
    test::PortableData data;
    // Members are destroyed in reverse order: the app goes first, then the scripted lanes, and the
    // data folder last, so the folder is still there when the app writes its settings.
    TappedLanes tapped;
    VelmoraApp app;
    ViewportCommands commands;

    void SetUp() override { app.io = tapped.worker(); }

    // Submits `job` and waits until its lane runs it.
    TaskId start(workers::IoJob job, TaskLane lane) {
        // The lane has to be free, because next_job must return this very job. The helper returns
        // a value, so it uses EXPECT: the ASSERT macros work in functions returning void.
        const auto id = app.submit_io(std::move(job), "label");
        EXPECT_TRUE(id);
        const auto received = tapped.lane(lane).next_job();
        EXPECT_TRUE(received);
        EXPECT_EQ(received->task_id, *id);
        return *id;
    }
    // Polls until the task has left its lane.
    void poll_until_finished(TaskId task) {
        // Waits at most 2000 rounds of 2 ms, a little over four seconds. The commands are cleared
        // before each poll, so afterwards they hold just what the poll that saw the task finish
        // asked for.
        for (int i = 0; i < 2000; ++i) {
            commands = {};
            app.poll_io(commands);
            // A task without a record counts as not finished, and the loop goes on.
            const workers::TaskRecord* record = app.io.coordinator.find(task);
            if (record != nullptr && record->finished()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "task " << task << " did not finish";
    }
    // Polls until `progress` messages arrived (the channels are read without
    // waiting, so a message may come a poll late).
    void poll_progress(std::size_t log_lines_expected) {
        // Running out of rounds reports nothing here; the caller's own checks on the log then
        // fail.
        for (int i = 0; i < 2000 && app.render_progress.log.size() < log_lines_expected; ++i) {
            app.poll_io(commands);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(TaskPolling, SubmissionShowsTheLabelQueuedBehindARunningLaneOrTheRefusal) {
    EXPECT_EQ(app.submit_io(job::BakeStems{}, "Baking"), std::optional<TaskId>(1));
    EXPECT_EQ(app.status, "Baking");
    ASSERT_TRUE(tapped.lane(TaskLane::Engine).next_job());
    // Another lane's job, while the Engine lane runs the bake.
    ASSERT_TRUE(app.submit_io(job::CompactProject{"/tmp/x.velmora"}, "Compacting project cache..."));
    // The compaction's own lane is free. The prefix comes from the bake still running on the
    // Engine lane.
    EXPECT_EQ(app.status, "Queued - Compacting project cache...");

    // Setting the flag by hand brings about the refusal without ending the lane's thread. A
    // refused submission returns no id and puts the reason in the status in place of the label.
    app.io.lane(TaskLane::Install).unavailable = true;
    EXPECT_FALSE(app.submit_io(job::InstallRuntime{}, "Installing"));
    EXPECT_EQ(app.status, "Background worker unavailable");
}

TEST_F(TaskPolling, FractionsNeverFallAndTheForegroundTaskDrivesStatusAndBar) {
    const TaskId bake = start(job::BakeStems{}, TaskLane::Engine);
    // The first poll after the start makes the bake the foreground task. No fraction has come in
    // yet, so the bar is busy but indeterminate.
    app.poll_io(commands);
    EXPECT_EQ(app.foreground_seen, bake);
    EXPECT_TRUE(app.render_progress.busy);
    EXPECT_TRUE(app.render_progress.indeterminate);
    // The bar shows the translated title of the task, while the status line got the label passed
    // to submit_io.
    EXPECT_EQ(app.render_progress.status,
              foundation::tr_message(app.settings.language, i18n::UiMessage("task-bake-stems")));

    workers::IoProgress half{bake, i18n::UiMessage("half"), 0.5f, {}, {}, {}};
    tapped.send(TaskLane::Engine, half);
    // Goes back from 0.5 to 0.3, and also carries a log line for poll_progress to wait on.
    // Messages of one lane arrive in the order sent, so once the line is in the log, the first
    // message has been handled too.
    workers::IoProgress back{bake, i18n::UiMessage("back"),
                             0.3f, {},
                             {},   diagnostics::ParsedLogLine{diagnostics::LogLevel::Warn, "x", "w"}};
    tapped.send(TaskLane::Engine, back);
    poll_progress(1);
    // The lower fraction is dropped, but the rest of its message counts: the status below reads
    // "back".
    EXPECT_EQ(app.io.coordinator.find(bake)->fraction, 0.5f);
    // The record keeps a fixed word while the task runs; the message's own text goes to the
    // status.
    EXPECT_EQ(app.io.coordinator.find(bake)->message, "progress");
    EXPECT_EQ(app.render_progress.fraction, 0.5f);
    EXPECT_EQ(app.status, "back");
    ASSERT_EQ(app.render_progress.log.size(), 1u);
    EXPECT_EQ(app.render_progress.log.back().level, 2); // Warn is shown at 2
    EXPECT_EQ(app.render_progress.log.back().detail, "x");

    // A completed foreground task leaves a full bar; a failed one an idle one.
    tapped.lane(TaskLane::Engine).answer(result::RestartEngine{});
    poll_until_finished(bake);
    EXPECT_EQ(app.render_progress.fraction, 1.0f);
    EXPECT_FALSE(app.render_progress.busy);
    // A delay of zero asks for a repaint at once. It stems from the poll that took in the result,
    // since poll_until_finished clears the commands before each poll.
    EXPECT_EQ(commands.repaint_after, std::chrono::milliseconds(0));

    const TaskId failing = start(job::BakeStems{}, TaskLane::Engine);
    app.poll_io(commands);
    EXPECT_EQ(app.foreground_seen, failing);
    tapped.lane(TaskLane::Engine).answer(workers::failed("Bake: no voice"));
    poll_until_finished(failing);
    EXPECT_EQ(app.status, "Bake: no voice");
    EXPECT_FALSE(app.render_progress.busy);
    EXPECT_FALSE(app.render_progress.indeterminate);
    EXPECT_EQ(app.render_progress.log.back().text, "Bake: no voice");
}

TEST_F(TaskPolling, ABackgroundSaveDuringABakeLeavesStatusBarAndTargetAlone) {
    // Uses render_mix instead of start because it also queues a preview target, which the F0 range
    // below can then move.
    app.render_mix();
    ASSERT_TRUE(tapped.lane(TaskLane::Engine).next_job());
    app.poll_io(commands);
    // render_mix hands back no id, so the test takes it from the foreground task the poll has just
    // set.
    const TaskId bake = *app.foreground_seen;
    workers::F0Progress range{"voice-1", 100, 200, 1000, studio_protocol::Stage::PredictedF0};
    tapped.send(TaskLane::Engine, workers::IoProgress{bake, i18n::UiMessage("baking"), 0.4f, range, {}, {}});
    // The message has no log line, so the status text serves as the sign that it arrived.
    for (int i = 0; i < 2000 && app.status != "baking"; ++i) {
        app.poll_io(commands);
    }
    const std::string status = app.status;
    const shell::RenderProgress before = app.render_progress;
    const PreviewTarget target = app.preview_target;
    // Makes sure the range reached the target before the save starts; otherwise the later
    // comparison would not cover a moving target.
    ASSERT_EQ(target.state, PreviewTarget::State::TrackWithRange);

    const TaskId save = start(job::SaveSettings{app.settings}, TaskLane::Filesystem);
    // Entered by hand because the test submits the save directly. The save's result has to clear
    // it, which is checked at the end.
    app.settings_save.pending = settings::PendingSettingsSave{app.settings, save};
    EXPECT_EQ(app.status, "Queued - label");
    // The submission itself has overwritten the status. It is put back so that a change seen below
    // must come from the save's result.
    app.status = status;
    tapped.lane(TaskLane::Filesystem).answer(result::SaveSettings{app.settings});
    poll_until_finished(save);
    EXPECT_EQ(app.foreground_seen, bake);
    EXPECT_EQ(app.status, status);
    EXPECT_EQ(app.render_progress.status, before.status);
    EXPECT_EQ(app.render_progress.fraction, before.fraction);
    EXPECT_EQ(app.render_progress.busy, before.busy);
    EXPECT_EQ(app.render_progress.eta, before.eta);
    EXPECT_EQ(app.preview_target, target);
    // Its own effect stays: the save is over.
    EXPECT_FALSE(app.settings_save.pending);
    // The bake is still running here; its answer lets the Engine lane finish before the fixture is
    // torn down.
    tapped.lane(TaskLane::Engine).answer(result::Cancelled{});
    poll_until_finished(bake);
}

// The preview target shows renders: a failed save while the start-up
// preview is queued tells its failure and leaves the target queued; a failed
// bake ends it as failed.
TEST_F(TaskPolling, OnlyAFailedRenderEndsThePreviewTarget) {
    const PreviewTarget queued{PreviewTarget::State::Track, "voice-1", 0, 0, 0, 0, PreviewPhase::Queued};
    app.preview_target = queued;
    // With no other task running, the save is in the foreground and its failure does reach the
    // status. The target alone must stay as it was.
    const TaskId save = start(job::SaveSettings{app.settings}, TaskLane::Filesystem);
    tapped.lane(TaskLane::Filesystem).answer(workers::failed("Save failed: unable to open database file"));
    poll_until_finished(save);
    EXPECT_EQ(app.status, "Save failed: unable to open database file");
    EXPECT_EQ(app.preview_target, queued);

    // Queues a new target, so the failed phase checked below belongs to this bake.
    app.render_mix();
    const auto received = tapped.lane(TaskLane::Engine).next_job();
    ASSERT_TRUE(received);
    tapped.lane(TaskLane::Engine).answer(workers::failed("Bake: no model"));
    poll_until_finished(received->task_id);
    EXPECT_EQ(app.status, "Bake: no model");
    EXPECT_EQ(app.preview_target.phase, PreviewPhase::Failed);
}

TEST_F(TaskPolling, CacheEventsAreCountedAndLoggedWithTheVoicesName) {
    const TaskId bake = start(job::BakeStems{}, TaskLane::Engine);
    workers::CacheProgress hit{"voice-1", "key", true, studio_protocol::Stage::Stem};
    workers::CacheProgress miss{"reference-a", "key", false, studio_protocol::Stage::PhonePlan};
    tapped.send(TaskLane::Engine, workers::IoProgress{bake, {}, 0.0f, {}, hit, {}});
    tapped.send(TaskLane::Engine, workers::IoProgress{bake, {}, 0.0f, {}, miss, {}});
    // Neither message has a text or a fraction above zero; the two log lines show that both were
    // handled.
    poll_progress(2);
    ASSERT_EQ(app.render_progress.log.size(), 2u);
    EXPECT_EQ(app.render_progress.log[0].text,
              fmt::format("{} - stem cache hit", *app.document->display_name_for_track_id("voice-1")));
    EXPECT_EQ(app.render_progress.log[0].level, 0);
    // The document has no name for "reference-a", so the line falls back to the track id.
    EXPECT_EQ(app.render_progress.log[1].text, "reference-a - phone_plan cache miss");
    tapped.lane(TaskLane::Engine).answer(result::Cancelled{});
    poll_until_finished(bake);
}

TEST(PreviewTargetProgress, RangesMoveForwardOnlyAndTheLastStageEndsTheTrack) {
    using Stage = studio_protocol::Stage;
    // One call of advance_preview_target: the target before, the message, and the target expected
    // after. It needs no app, lanes or threads.
    struct Case {
        const char* what;
        PreviewTarget before;
        workers::F0Progress progress;
        PreviewTarget after;
    };
    const auto target = [](PreviewTarget::State state, const char* track, std::uint64_t start,
                           std::uint64_t end, std::uint64_t done, std::uint64_t total, PreviewPhase phase) {
        return PreviewTarget{state, track, start, end, done, total, phase};
    };
    using S = PreviewTarget::State;
    using P = PreviewPhase;
    // A new range sets done to its start. Limits apply first: 120..80 becomes 120..120, and
    // 500..900 with a total of 600 becomes 500..600. A start behind done (50 against 100) leaves
    // range and done alone, yet the total still grows from 400 to 500. The total does not shrink:
    // the last stage reports 300, 400 stays, and done is raised to 400.
    const Case cases[] = {
        {"an empty target takes the track",
         PreviewTarget{},
         {"voice-2", 0, 50, 400, Stage::PredictedF0},
         target(S::TrackWithRange, "voice-2", 0, 50, 0, 400, P::Running)},
        {"a range starting below done changes only the total",
         target(S::TrackWithRange, "voice-1", 100, 200, 100, 400, P::Running),
         {"voice-1", 50, 300, 500, Stage::PredictedF0},
         target(S::TrackWithRange, "voice-1", 100, 200, 100, 500, P::Running)},
        {"an end before the start is an empty range at the start",
         target(S::Track, "voice-1", 0, 0, 10, 400, P::Queued),
         {"voice-1", 120, 80, 400, Stage::PredictedF0},
         target(S::TrackWithRange, "voice-1", 120, 120, 120, 400, P::Running)},
        {"the range is cut at the total",
         target(S::Track, "voice-1", 0, 0, 0, 0, P::Queued),
         {"voice-1", 500, 900, 600, Stage::PredictedF0},
         target(S::TrackWithRange, "voice-1", 500, 600, 500, 600, P::Running)},
        {"another track is ignored",
         target(S::Track, "voice-1", 0, 0, 0, 0, P::Queued),
         {"voice-2", 0, 50, 400, Stage::PredictedF0},
         target(S::Track, "voice-1", 0, 0, 0, 0, P::Queued)},
        {"the last stage finishes the track",
         target(S::TrackWithRange, "voice-1", 100, 200, 100, 400, P::Running),
         {"voice-1", 0, 0, 300, Stage::SelectedF0},
         target(S::TrackWithRange, "voice-1", 100, 200, 400, 400, P::Finished)},
        {"other stages change nothing",
         target(S::Track, "voice-1", 0, 0, 0, 0, P::Queued),
         {"voice-1", 0, 50, 400, Stage::Mel},
         target(S::Track, "voice-1", 0, 0, 0, 0, P::Queued)},
    };
    for (const Case& c : cases) {
        PreviewTarget t = c.before;
        advance_preview_target(t, c.progress);
        // A finished track has no range; its stale range fields do not count.
        if (c.after.phase == P::Finished) {
            EXPECT_EQ(t.state, S::Track) << c.what;
            // The table writes the finished target with a range state. Once the real state is
            // checked, it is set to match, so that the comparison below covers the remaining
            // fields.
            t.state = S::TrackWithRange;
        }
        EXPECT_EQ(t, c.after) << c.what;
    }
}

TEST_F(TaskPolling, RepaintsComeAtTheClampedBackgroundRateOnlyWhileALaneWorks) {
    // Rates are held between 10 and 60 a second: 5 becomes 10, or 0.1 s, and 120 becomes 60. A
    // rate of 30 lies inside and is used as it is.
    EXPECT_FLOAT_EQ(background_repaint_interval(5).count(), 0.1f);
    EXPECT_FLOAT_EQ(background_repaint_interval(120).count(), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(background_repaint_interval(30).count(), 1.0f / 30.0f);

    // With no lane at work, the poll asks for no repaint at all.
    app.poll_io(commands);
    EXPECT_FALSE(commands.repaint_after);
    const TaskId bake = start(job::BakeStems{}, TaskLane::Engine);
    app.settings.bg_update_fps = 5;
    app.poll_io(commands);
    EXPECT_EQ(commands.repaint_after, std::chrono::milliseconds(100));
    // Cleared so that the 100 ms of the last poll cannot stand in for the new answer.
    commands = {};
    app.settings.bg_update_fps = 120;
    app.poll_io(commands);
    // One sixtieth of a second is 16.67 ms and is cut to whole milliseconds.
    EXPECT_EQ(commands.repaint_after, std::chrono::milliseconds(16));
    tapped.lane(TaskLane::Engine).answer(result::Cancelled{});
    poll_until_finished(bake);
}

TEST_F(TaskPolling, TheStemExportRunsItsPhasesUnderOneTask) {
    // The export moves between lanes: the preparation runs on the Filesystem lane, the render on
    // the Engine lane, and the last phase needs the Filesystem lane again.
    const TaskId task = start(job::PrepareVoiceStemExport{}, TaskLane::Filesystem);
    tapped.lane(TaskLane::Filesystem).answer(result::PrepareVoiceStemExport{});
    std::optional<workers::testing::ReceivedJob> render;
    // The next phase is submitted by poll_io when it takes in the result, so polling and looking
    // for the job have to alternate.
    for (int i = 0; i < 2000 && !render; ++i) {
        app.poll_io(commands);
        render = tapped.lane(TaskLane::Engine).next_job(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(render);
    // The second phase keeps the id of the first, and the task stays running in between instead of
    // being reported as complete.
    EXPECT_EQ(render->task_id, task);
    EXPECT_EQ(render->job_index, workers::IoJob(job::RenderVoiceStems{}).index());
    EXPECT_EQ(app.io.coordinator.find(task)->state, TaskState::Running);

    // A refused continuation fails the task and shows why: the Filesystem
    // lane runs one job and holds a full queue.
    ASSERT_TRUE(app.submit_io(job::CompactProject{"/tmp/a.velmora"}, "compact"));
    // Waits until the lane has taken the first compaction. Its queue is then empty, and exactly
    // kCapacity more jobs fill it.
    ASSERT_TRUE(tapped.lane(TaskLane::Filesystem).next_job());
    for (std::size_t i = 0; i < workers::IoWorker::kCapacity; ++i) {
        ASSERT_TRUE(app.submit_io(job::CompactProject{"/tmp/a.velmora"}, "compact"));
    }
    app.poll_io(commands);
    // The compaction started last and is the foreground task now: the
    // export's failure shows in its record and the render log only.
    EXPECT_NE(app.foreground_seen, task);
    const std::string status = app.status;
    const std::string bar = app.render_progress.status;
    // The finished render leads to the last phase, which the full Filesystem lane refuses; the
    // whole task then fails with the refusal as its message.
    tapped.lane(TaskLane::Engine).answer(result::RenderVoiceStems{});
    poll_until_finished(task);
    const std::string full = "Filesystem task queue is full (capacity 64)";
    EXPECT_EQ(app.io.coordinator.find(task)->state, TaskState::Failed);
    EXPECT_EQ(app.io.coordinator.find(task)->message, full);
    EXPECT_EQ(app.status, status);
    EXPECT_EQ(app.render_progress.status, bar);
    // The bar belongs to the compaction, which is still running, so the failed export does not end
    // it.
    EXPECT_TRUE(app.render_progress.busy);
    EXPECT_EQ(app.render_progress.log.back().text, full);
    EXPECT_EQ(app.render_progress.log.back().level, 3);
}

TEST_F(TaskPolling, ALaneThatDiesFailsItsTasksOnce) {
    const TaskId running = start(job::CompactProject{"/tmp/a.velmora"}, TaskLane::Filesystem);
    // Stays in the queue behind the first job, so the lane ends with one task running and one
    // waiting.
    const auto pending = app.submit_io(job::CompactProject{"/tmp/b.velmora"}, "again");
    ASSERT_TRUE(pending);
    // This poll has to come before the thread ends: it makes the running task the foreground one,
    // whose failure the status then shows.
    app.poll_io(commands);
    EXPECT_EQ(app.foreground_seen, running);
    tapped.lane(TaskLane::Filesystem).end_thread();
    poll_until_finished(running);
    EXPECT_EQ(app.io.coordinator.find(running)->state, TaskState::Failed);
    EXPECT_EQ(app.io.coordinator.find(*pending)->state, TaskState::Failed);
    EXPECT_EQ(app.io.coordinator.find(*pending)->message, "Filesystem task lane is unavailable");
    // The two tasks fail with different texts: the running one was stopped, while the waiting one
    // found its lane unavailable. The status shows the former.
    EXPECT_EQ(app.status, "Filesystem task lane stopped unexpectedly");
    EXPECT_TRUE(app.io.lane(TaskLane::Filesystem).unavailable);
    // The log length and a status set by hand act as markers: a further poll over the dead lane
    // must change neither.
    const std::size_t lines = app.render_progress.log.size();
    app.status = "later";
    app.poll_io(commands);
    EXPECT_EQ(app.status, "later");
    EXPECT_EQ(app.render_progress.log.size(), lines);
}

} // namespace
} // namespace editor::ui
