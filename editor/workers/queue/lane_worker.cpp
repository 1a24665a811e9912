#include "editor/workers/queue/lane_worker.h"

#include "editor/diagnostics/panic.h"

#include <fmt/format.h>
#include <system_error>
#include <thread>

namespace editor::workers {

LaneWorker LaneWorker::spawn(TaskLane lane, LaneBody body) {
    auto [job_sender, job_receiver] = base::make_bounded_channel<QueuedIoJob>(1);
    auto [completion_sender, completion_receiver] = base::make_channel<IoCompletion>();
    auto [progress_sender, progress_receiver] = base::make_channel<IoProgress>();
    LaneWorker worker;
    worker.jobs = std::move(job_sender);
    worker.completions = std::move(completion_receiver);
    worker.progress = std::move(progress_receiver);
    worker.cancel_level = std::make_shared<std::atomic<std::uint8_t>>(0);
    worker.lane = lane;
    LaneThreadEnds ends{lane, std::move(job_receiver), std::move(completion_sender),
                        std::move(progress_sender), worker.cancel_level};
    try {
        std::thread(std::move(body), std::move(ends)).detach();
    } catch (const std::system_error& error) {
        diagnostics::panic(fmt::format("spawn task lane: {}", error.what()));
    }
    return worker;
}

std::expected<void, SubmitError> LaneWorker::dispatch_next(TaskCoordinator& coordinator) {
    if (unavailable) {
        return std::unexpected(SubmitError{SubmitError::Kind::LaneUnavailable, lane});
    }
    std::optional<PendingIoJob> next = pending.take_next(lane);
    if (!next) {
        return {};
    }
    QueuedIoJob queued;
    queued.task_id = next->task_id;
    queued.repaint = std::move(next->repaint);
    switch (lane) {
    case TaskLane::Filesystem:
        queued.payload = std::make_unique<FsIoTask>(std::move(next->job));
        break;
    case TaskLane::Engine:
        queued.payload = EngineLaneJob{std::move(next->job)};
        break;
    case TaskLane::Install:
        queued.payload = InstallLaneJob{std::move(next->job)};
        break;
    }
    if (!jobs.send(std::move(queued))) {
        unavailable = true;
        coordinator.fail(next->task_id, lane_unavailable_message(lane));
        return std::unexpected(SubmitError{SubmitError::Kind::LaneUnavailable, lane});
    }
    running = RunningJob{next->task_id, std::move(next->title), next->cancellable};
    cancel_level->store(0);
    coordinator.mark_running(next->task_id);
    return {};
}

} // namespace editor::workers
