/*
 * Starts a task lane's thread, feeds it one job at a time and winds it down. Spawning splits three
 * channels between the worker and the thread, and both sides share one atomic cancel level.
 * Dispatching takes a job from the pending queue, wraps it in the form its lane runs and records
 * it as running. Ending goes in steps: request_stop first, insist_on_stop for a cancelled job that
 * lingers, and wait_ended_until to learn that the loop is over.
 */
#include "editor/workers/queue/lane_worker.h"

#include "base/monotonic_clock.h"
#include "base/thread_stop.h"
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
        worker.thread =
            std::jthread([body = std::move(body), ends = std::move(ends)](std::stop_token stop) mutable {
                base::ThreadStopScope stopping(std::move(stop));
                // Moving `ends` into the body's parameter lets the completion sender go when the
                // body is done; wait_ended_until takes that close for the thread's end.
                body(std::move(ends));
            });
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
    // The id below is read from `next`, since `queued` has been moved from by then.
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

void LaneWorker::request_stop(bool cancel_running) {
    thread.request_stop(); // before the close, which may wake the thread
    if (cancel_running && running && running->cancellable && cancel_level) {
        std::uint8_t none = 0;
        // Only 0 is raised to 1, so a job already cancelled more than once keeps its higher level.
        cancel_level->compare_exchange_strong(none, 1);
    }
    (void)pending.clear();
    jobs = {};
}

void LaneWorker::insist_on_stop() {
    // A level of 0 means no cancel has reached this job, so it is left to finish.
    if (running && running->cancellable && cancel_level && cancel_level->load() != 0) {
        std::uint8_t level = cancel_level->load();
        // A failed exchange reloads `level`, so the loop ends once the value is 2 or more: 1
        // becomes 2, while 3 stays 3.
        while (level < 2 && !cancel_level->compare_exchange_weak(level, 2)) {
        }
    }
}

bool LaneWorker::wait_ended_until(base::MonotonicInstant deadline) {
    if (!thread.joinable()) {
        return true;
    }
    for (;;) {
        // The deadline is fixed, so arriving completions cannot extend the wait. A timeout gives
        // false; only the closed channel gives true.
        auto taken = completions.recv_until(deadline);
        if (!taken) {
            return taken.error() == base::RecvError::Disconnected;
        }
    }
}

} // namespace editor::workers
