#include "editor/workers/queue/lane_thread.h"

#include "base/thread_stop.h"
#include "editor/diagnostics/panic.h"
#include "editor/diagnostics/thread_diagnostic.h"
#include "editor/workers/jobs/run_io_job.h"

#include <exception>
#include <fmt/format.h>

namespace editor::workers {

namespace {

IoResult run_payload(QueuedIoJob& queued, EngineSlot& engine, const LaneThreadEnds& ends) {
    const std::atomic<std::uint8_t>& level = *ends.cancel_level;
    if (auto* task = std::get_if<std::unique_ptr<FsTask>>(&queued.payload)) {
        std::unique_ptr<FsTask> owned = std::move(*task);
        return std::move(*owned).run(FsTaskContext{level, ends.progress, queued.task_id});
    }
    IoJob job = std::holds_alternative<EngineLaneJob>(queued.payload)
                    ? std::move(std::get<EngineLaneJob>(queued.payload).job)
                    : std::move(std::get<InstallLaneJob>(queued.payload).job);
    return run_io_job(std::move(job), JobContext{queued.task_id, engine, level, ends.progress});
}

// A job's exception is the job's failure; the lane goes on.
IoResult run_guarded(QueuedIoJob& queued, EngineSlot& engine, const LaneThreadEnds& ends) {
    try {
        return run_payload(queued, engine, ends);
    } catch (const std::exception& error) {
        return result::Failed{fmt::format("Job failed: {}", error.what())};
    } catch (...) {
        return result::Failed{"Job failed: unknown error"};
    }
}

} // namespace

std::string_view lane_thread_name(TaskLane lane) {
    switch (lane) {
    case TaskLane::Filesystem:
        return "velmora-fs";
    case TaskLane::Engine:
        return "velmora-engine";
    case TaskLane::Install:
        return "velmora-install";
    }
    return "velmora-fs";
}

IoResult FsIoTask::run(FsTaskContext context) && {
    EngineSlot engine;
    return run_io_job(std::move(job),
                      JobContext{context.task_id, engine, context.cancel_level, context.progress});
}

void run_lane_thread(LaneThreadEnds ends) {
    run_lane_loop(std::move(ends), EngineSlot{});
}

void run_lane_loop(LaneThreadEnds ends, EngineSlot engine) {
    const std::string_view name = lane_thread_name(ends.lane);
    diagnostics::set_thread_name(name);
    while (std::optional<QueuedIoJob> queued = ends.jobs.recv()) {
        ends.cancel_level->store(0);
        // Looked at after the reset: a stop asked before it finds the job
        // unstarted, one asked after it raises the level the job reads.
        if (base::this_thread_stop_requested()) {
            break;
        }
        IoResult result = run_guarded(*queued, engine, ends);
        if (const std::string* failure = failure_message(result)) {
            (void)diagnostics::append_thread_diagnostic(
                name, "error", fmt::format("thread: {}\nerror: {}\n", name, *failure));
        }
        (void)ends.completions.send(IoCompletion{std::move(result), queued->task_id});
        if (queued->repaint && queued->repaint->request_repaint) {
            queued->repaint->request_repaint();
        }
    }
    // The child goes before the lane's channels do: the queue front takes
    // the completion channel's close for the thread's end.
    engine.child.reset();
}

} // namespace editor::workers
