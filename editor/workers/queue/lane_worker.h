// The GUI thread's handle on one task lane: the channels to and from its
// thread, the jobs waiting for it, the job it runs now and the cancel level
// shared with that job. Touched on the GUI thread only, except for the
// cancel level.
#pragma once

#include "base/channel.h"
#include "editor/i18n/ui_message.h"
#include "editor/workers/jobs/io_progress.h"
#include "editor/workers/queue/cancel_level.h"
#include "editor/workers/queue/lane_thread.h"
#include "editor/workers/queue/pending_io_jobs.h"
#include "editor/workers/queue/queued_io_job.h"
#include "editor/workers/queue/submit_error.h"
#include "editor/workers/queue/task_coordinator.h"

#include <expected>
#include <optional>

namespace editor::workers {

struct RunningJob {
    TaskId task_id = 0;
    i18n::UiMessage title;
    bool cancellable = true;
};

struct LaneWorker {
    base::Sender<QueuedIoJob> jobs; // capacity 1
    base::Receiver<IoCompletion> completions;
    base::Receiver<IoProgress> progress;
    PendingIoJobs pending;
    std::optional<RunningJob> running; // absent while the lane is idle
    CancelLevel cancel_level;
    bool unavailable = false; // the lane thread is gone; never cleared
    TaskLane lane = TaskLane::Filesystem;

    // Starts the lane's thread (detached, never joined) running `body`.
    // Failing to start it stops the editor ("spawn task lane").
    static LaneWorker spawn(TaskLane lane, LaneBody body = run_lane_thread);

    // Hands the next pending job to the idle lane's thread. A thread found
    // gone makes the lane unavailable and fails the task it took.
    std::expected<void, SubmitError> dispatch_next(TaskCoordinator& coordinator);
};

} // namespace editor::workers
