// The messages between the GUI thread and a lane thread: a job handed over
// in the form its lane runs it, and the completion that comes back.
#pragma once

#include "base/channel.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_progress.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/queue/gui_context.h"
#include "editor/workers/task_record.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>

namespace editor::workers {

struct FsTaskContext {
    const std::atomic<std::uint8_t>& cancel_level;
    const base::Sender<IoProgress>& progress;
    TaskId task_id = 0;
};

// A job of the Filesystem lane. Run once; the task is consumed.
struct FsTask {
    virtual ~FsTask() = default;
    virtual IoResult run(FsTaskContext context) && = 0;
};

// An IoJob run on the Filesystem lane with a private engine slot, released
// when the job is done: Filesystem jobs never keep an engine child.
struct FsIoTask final : FsTask {
    explicit FsIoTask(IoJob io_job) : job(std::move(io_job)) {}
    IoResult run(FsTaskContext context) && override;

    IoJob job;
};

struct EngineLaneJob {
    IoJob job;
};
struct InstallLaneJob {
    IoJob job;
};

struct QueuedIoJob {
    std::variant<std::unique_ptr<FsTask>, EngineLaneJob, InstallLaneJob> payload;
    TaskId task_id = 0;
    RepaintHandle repaint;
};

struct IoCompletion {
    IoResult result;
    TaskId task_id = 0;
};

} // namespace editor::workers
