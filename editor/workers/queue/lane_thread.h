// The thread of one task lane: it receives one job at a time, runs it to its
// result, records failures in the thread's diagnostics file and sends the
// completion back. It ends when the queue front is gone or stops it, after
// releasing its engine child.
#pragma once

#include "base/channel.h"
#include "editor/workers/jobs/engine_slot.h"
#include "editor/workers/jobs/io_progress.h"
#include "editor/workers/queue/cancel_level.h"
#include "editor/workers/queue/queued_io_job.h"
#include "editor/workers/task_record.h"

#include <functional>
#include <string_view>

namespace editor::workers {

// "velmora-fs", "velmora-engine", "velmora-install".
std::string_view lane_thread_name(TaskLane lane);

// What a lane thread owns of its lane.
struct LaneThreadEnds {
    TaskLane lane = TaskLane::Filesystem;
    base::Receiver<QueuedIoJob> jobs;
    base::Sender<IoCompletion> completions;
    base::Sender<IoProgress> progress;
    CancelLevel cancel_level;
};

// The body of a lane thread; tests may start a lane with their own.
using LaneBody = std::function<void(LaneThreadEnds ends)>;

// The lane thread's loop. The Engine and Install lanes keep one engine slot
// across jobs; a job that throws ends as Failed instead of ending the lane.
void run_lane_thread(LaneThreadEnds ends);
// The same loop starting with `engine` in the lane's slot (tests start a
// child there first, on the lane's own thread).
void run_lane_loop(LaneThreadEnds ends, EngineSlot engine);

} // namespace editor::workers
