// Running one job the way the editor does: submitted to a real task queue,
// run by its lane's thread, its completion polled from the queue.
#pragma once

#include "editor/workers/queue/io_worker.h"

#include <functional>

namespace editor::workers::testing {

// Submits `job` and polls the queue until its result arrives (a test failure
// and Failed "timeout" after 30 s); `during` runs once the job is queued.
IoResult run_queued_job(IoJob job, const std::function<void(IoWorker&, TaskId)>& during = {});

} // namespace editor::workers::testing
