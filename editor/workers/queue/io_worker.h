// The task queue: the one object through which the application submits
// background jobs, continues multi-phase jobs, cancels tasks and learns what
// to show. It owns the three lanes and the task book; every operation runs on
// the GUI thread.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_progress.h"
#include "editor/workers/queue/lane_worker.h"
#include "editor/workers/queue/queued_io_job.h"
#include "editor/workers/queue/submit_error.h"
#include "editor/workers/queue/task_coordinator.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::workers {

// What one poll of the lanes leaves for the application.
struct LanePoll {
    // Every progress message taken, already applied to its task, for the
    // render progress display.
    std::vector<IoProgress> progress;
    // Every result for the application's result handling, in arrival order;
    // next-phase results have become follow-up jobs instead.
    std::vector<IoCompletion> results;
    // Texts for the status line: follow-up jobs that could not be queued.
    std::vector<std::string> errors;
};

struct IoWorker {
    // Pending jobs a lane takes, not counting the one it runs.
    static constexpr std::size_t kCapacity = PendingIoJobs::kReserved;
    // How long `stop` lets cancelled jobs end at the first cancel before it
    // insists (the Shutdown wait of an engine child).
    static constexpr std::chrono::seconds kStopGrace{2};

    // Indexed by TaskLane.
    std::array<LaneWorker, kLaneCount> lanes;
    TaskCoordinator coordinator;

    IoWorker() = default;
    explicit IoWorker(std::array<LaneWorker, kLaneCount> lanes, TaskCoordinator coordinator = {});
    IoWorker(IoWorker&&) noexcept = default;
    // Stops this worker's lanes first.
    IoWorker& operator=(IoWorker&& other) noexcept;
    ~IoWorker();

    // Spawns the lanes Filesystem, Engine and Install, in this order.
    static IoWorker spawn();

    LaneWorker& lane(TaskLane which) { return lanes[static_cast<std::size_t>(which)]; }
    const LaneWorker& lane(TaskLane which) const { return lanes[static_cast<std::size_t>(which)]; }

    // Queues `job` as a new task, on the lane the catalogue names; `repaint`
    // is woken when the job has finished.
    std::expected<TaskId, SubmitError> submit_job(IoJob job, RepaintHandle repaint = {});
    // Queues the follow-up job of a task waiting for its next phase; the
    // task keeps its id and title.
    std::expected<void, SubmitError> continue_task(TaskId id, IoJob job, RepaintHandle repaint = {});
    // Removes a queued task, or raises the cancel level of a running
    // cancellable one. True for a queued task removed, and for the second
    // and later cancel of a running Engine-lane job (the one that makes the
    // engine client kill and restart the child).
    bool cancel_task(TaskId id);
    // The task the status line shows.
    std::optional<TaskId> foreground_task() const;
    // Whether a timing or pitch preview runs or waits on the Engine lane.
    bool has_preview_tasks() const;
    // Cancels every pending Engine-lane task; the running one is untouched.
    void cancel_pending_engine();
    void fail_task(TaskId id, std::string_view message);
    // The titles of the running jobs, lane by lane, then of the pending
    // jobs, lane by lane, oldest first.
    std::vector<i18n::UiMessage> queue_snapshot() const;

    // The lanes' half of the application's per-frame poll step: applies
    // progress and completions to the task book, hands idle lanes their next
    // job, continues next-phase tasks (follow-ups woken through `repaint`)
    // and marks a lane whose thread is gone unavailable.
    LanePoll poll_lanes(const RepaintHandle& repaint = {});

    // Asks the three lanes to end without waiting for them
    // (LaneWorker::request_stop): the Engine and Install lanes' running jobs
    // are cancelled; the Filesystem lane's job (a save, a settings file) runs
    // to its end, unless it waits for a file dialog or a script.
    void request_stop();
    // request_stop, then waits for the three threads. A cancelled job that
    // has not ended within kStopGrace is cancelled again, as by the user's
    // second cancel (the Engine lane's child is killed).
    void stop();

private:
    void poll_lane(LaneWorker& worker, const RepaintHandle& repaint, LanePoll& out);
};

} // namespace editor::workers
