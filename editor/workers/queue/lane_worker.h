// The GUI thread's handle on one task lane: the channels to and from its
// thread, the jobs waiting for it, the job it runs now and the cancel level
// shared with that job. Touched on the GUI thread only, except for the
// cancel level.
#pragma once

#include "base/channel.h"
#include "base/monotonic_clock.h"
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
#include <thread>

namespace editor::workers {

struct RunningJob {
    TaskId task_id = 0;
    i18n::UiMessage title;
    bool cancellable = true;
};

struct LaneWorker {
    // Declared first, so that it is released last: a worker dropped without
    // a stop closes its job channel before it waits for its thread. Replace
    // a worker only once it is stopped.
    std::jthread thread;
    base::Sender<QueuedIoJob> jobs; // capacity 1
    base::Receiver<IoCompletion> completions;
    base::Receiver<IoProgress> progress;
    PendingIoJobs pending;
    std::optional<RunningJob> running; // absent while the lane is idle
    CancelLevel cancel_level;
    bool unavailable = false; // the lane thread is gone; never cleared
    TaskLane lane = TaskLane::Filesystem;

    // Starts the lane's thread running `body`, with the thread's stop token
    // in its slot (base/thread_stop.h). Failing to start it stops the editor
    // ("spawn task lane").
    static LaneWorker spawn(TaskLane lane, LaneBody body = run_lane_thread);

    // Hands the next pending job to the idle lane's thread. A thread found
    // gone makes the lane unavailable and fails the task it took.
    std::expected<void, SubmitError> dispatch_next(TaskCoordinator& coordinator);

    // Asks the lane's thread to end, without waiting for it: the waiting jobs
    // are dropped, the job channel closes (a job handed over but not yet
    // started is not run), scripts and file dialogs on the thread stop at
    // their next check, and a running job that `cancel_running` names is
    // cancelled as by the user's first cancel. Any other running job goes
    // on to its end.
    void request_stop(bool cancel_running);
    // Cancels the running job as by the user's second cancel: the Engine
    // lane's child is killed.
    void insist_on_stop();
    // Whether the lane's thread has ended its loop by `deadline` (completions
    // arriving meanwhile are dropped). True for a lane without a thread.
    bool wait_ended_until(base::MonotonicInstant deadline);
};

} // namespace editor::workers
