/*
 * Queues background jobs on three lanes and keeps a task record for each in step with what its
 * lane does. A submitted job gets a record and a pending entry, and starts at once when its lane
 * is idle. Otherwise poll_lane starts it after an earlier completion, so polling has to go on for
 * queues to move. A result that asks for a next phase returns through continue_task under the same
 * id, while other results go to the caller.
 */
#include "editor/workers/queue/io_worker.h"

#include "editor/workers/jobs/job_catalogue.h"

#include "base/monotonic_clock.h"

#include <fmt/format.h>
#include <tuple>

namespace editor::workers {

namespace {

// The status weight of a task for the foreground choice.
int foreground_rank(const TaskRecord& record) {
    // Gives 3 to a running Normal task, 2 to a running task of another kind and 1 to the rest;
    // foreground_task filters out finished records itself.
    const bool running = record.state == TaskState::Running || record.state == TaskState::Cancelling;
    if (!running) {
        return 1;
    }
    return record.kind == TaskKind::Normal ? 3 : 2;
}

SubmitError lane_unavailable(TaskLane lane) {
    return SubmitError{SubmitError::Kind::LaneUnavailable, lane};
}

} // namespace

IoWorker::IoWorker(std::array<LaneWorker, kLaneCount> lanes, TaskCoordinator coordinator)
    : lanes(std::move(lanes)), coordinator(std::move(coordinator)) {}

IoWorker& IoWorker::operator=(IoWorker&& other) noexcept {
    if (this != &other) {
        stop();
        lanes = std::move(other.lanes);
        coordinator = std::move(other.coordinator);
    }
    return *this;
}

IoWorker::~IoWorker() {
    stop();
}

void IoWorker::request_stop() {
    for (LaneWorker& worker : lanes) {
        // Passes false for the Filesystem lane alone, so that its running job is not cancelled.
        worker.request_stop(worker.lane != TaskLane::Filesystem);
    }
}

void IoWorker::stop() {
    request_stop();
    // One deadline is shared by the lanes, so the grace waits add up to about 2 seconds, not 2 for
    // each lane.
    const auto grace = base::MonotonicClock::now() + kStopGrace;
    for (LaneWorker& worker : lanes) {
        if (!worker.wait_ended_until(grace)) {
            worker.insist_on_stop();
        }
    }
    // Joining is a separate pass so that every overdue lane has been insisted on before a join can
    // block.
    for (LaneWorker& worker : lanes) {
        if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
}

IoWorker IoWorker::spawn() {
    return IoWorker{
        {LaneWorker::spawn(TaskLane::Filesystem), LaneWorker::spawn(TaskLane::Engine),
         LaneWorker::spawn(TaskLane::Install)},
        TaskCoordinator{},
    };
}

std::expected<TaskId, SubmitError> IoWorker::submit_job(IoJob job, RepaintHandle repaint) {
    const CatalogueEntry entry = catalogue_entry(job);
    LaneWorker& worker = lane(entry.lane);
    if (worker.unavailable) {
        return std::unexpected(lane_unavailable(entry.lane));
    }
    // A job that replaces a pending one of the same class and key does not lengthen the queue, so
    // it may enter a full one. An engine restart is let in as well.
    const bool exempt =
        entry.job_class == static_cast<std::uint8_t>(JobClass::EngineRestart) ||
        (entry.job_class != kNoJobClass && worker.pending.would_coalesce(entry.job_class, entry.key));
    if (!exempt && worker.pending.size() >= kCapacity) {
        return std::unexpected(SubmitError{SubmitError::Kind::QueueFull, entry.lane});
    }
    // Runs after the refusals above, so a job turned away there uses no id and leaves no record.
    coordinator.prune_finished();
    const TaskId id = coordinator.allocate_id();
    i18n::UiMessage title(entry.title);
    TaskRecord record = coordinator.new_record(id, title, entry.lane, entry.kind, entry.cancellable);
    record.renders = entry.renders;
    coordinator.insert(std::move(record));
    for (const TaskId displaced :
         worker.pending.push(PendingIoJob{std::move(job), std::move(title), id, std::move(repaint),
                                          entry.job_class, entry.key, entry.cancellable})) {
        // The push has already dropped these jobs from the queue; their records must be closed
        // too, or they would stay queued for good.
        coordinator.cancel_queued(displaced);
    }
    // A busy lane is left alone; poll_lane dispatches again once its running job completes.
    if (!worker.running) {
        if (auto dispatched = worker.dispatch_next(coordinator); !dispatched) {
            return std::unexpected(dispatched.error());
        }
    }
    return id;
}

std::expected<void, SubmitError> IoWorker::continue_task(TaskId id, IoJob job, RepaintHandle repaint) {
    const CatalogueEntry entry = catalogue_entry(job);
    LaneWorker& worker = lane(entry.lane);
    TaskRecord* record = coordinator.find(id);
    // Only a task put back to Queued by requeue_next_phase, or still queued, can continue; a
    // finished or pruned one is refused.
    if (record == nullptr || record->state != TaskState::Queued) {
        return std::unexpected(lane_unavailable(entry.lane));
    }
    // Unlike submit_job, this makes no exception for coalescing jobs.
    if (worker.pending.size() >= kCapacity) {
        return std::unexpected(SubmitError{SubmitError::Kind::QueueFull, entry.lane});
    }
    // The next phase may belong to another lane, and cancel_task finds the lane through this
    // field.
    record->lane = entry.lane;
    record->message = "queued next phase";
    for (const TaskId displaced :
         worker.pending.push(PendingIoJob{std::move(job), record->title, id, std::move(repaint),
                                          entry.job_class, entry.key, entry.cancellable})) {
        coordinator.cancel_queued(displaced);
    }
    if (!worker.running) {
        if (auto dispatched = worker.dispatch_next(coordinator); !dispatched) {
            return std::unexpected(dispatched.error());
        }
    }
    return {};
}

bool IoWorker::cancel_task(TaskId id) {
    const TaskRecord* record = coordinator.find(id);
    if (record == nullptr) {
        return false;
    }
    LaneWorker& worker = lane(record->lane);
    switch (record->state) {
    case TaskState::Queued:
        // Without a pending entry there is nothing to remove, so the record keeps its state.
        if (!worker.pending.remove(id)) {
            return false;
        }
        coordinator.cancel_queued(id);
        return true;
    case TaskState::Running:
    case TaskState::Cancelling: {
        if (!record->cancellable) {
            return false;
        }
        // The first cancel raises 0 to 1 and returns false although it was delivered; the second
        // raises 1 to 2 and returns true on the Engine lane.
        const std::uint8_t before = raise_cancel_level(*worker.cancel_level);
        return worker.lane == TaskLane::Engine && before != 0;
    }
    case TaskState::Completed:
    case TaskState::Failed:
    case TaskState::Cancelled:
        return false;
    }
    return false;
}

std::optional<TaskId> IoWorker::foreground_task() const {
    const TaskRecord* best = nullptr;
    auto order = [](const TaskRecord& r) {
        // Tuples compare from the left and the largest wins: rank first, then the later start (or
        // submission, if not started), then the higher id. A running Normal task thus beats a
        // preview started after it.
        return std::tuple(foreground_rank(r), r.started_at.value_or(r.submitted_at), r.id);
    };
    for (const TaskRecord& record : coordinator.records) {
        if (!record.finished() && (best == nullptr || order(*best) < order(record))) {
            best = &record;
        }
    }
    return best != nullptr ? std::optional(best->id) : std::nullopt;
}

bool IoWorker::has_preview_tasks() const {
    const LaneWorker& engine = lane(TaskLane::Engine);
    if (engine.running) {
        // The running job is judged by its record's kind, the pending ones below by the job
        // itself.
        const TaskRecord* record = coordinator.find(engine.running->task_id);
        if (record != nullptr && record->kind == TaskKind::Preview) {
            return true;
        }
    }
    for (const PendingIoJob& pending : engine.pending.queue) {
        if (is_preview_job(pending.job)) {
            return true;
        }
    }
    return false;
}

void IoWorker::cancel_pending_engine() {
    // Clearing the queue returns the dropped ids, whose records still have to be marked cancelled.
    for (const TaskId id : lane(TaskLane::Engine).pending.clear()) {
        coordinator.cancel_queued(id);
    }
}

void IoWorker::fail_task(TaskId id, std::string_view message) {
    coordinator.fail(id, message);
}

std::vector<i18n::UiMessage> IoWorker::queue_snapshot() const {
    std::vector<i18n::UiMessage> titles;
    for (const LaneWorker& worker : lanes) {
        if (worker.running) {
            titles.push_back(worker.running->title);
        }
    }
    // A second pass over the lanes keeps all running titles ahead of the pending ones.
    for (const LaneWorker& worker : lanes) {
        for (const PendingIoJob& pending : worker.pending.queue) {
            titles.push_back(pending.title);
        }
    }
    return titles;
}

LanePoll IoWorker::poll_lanes(const RepaintHandle& repaint) {
    LanePoll out;
    for (LaneWorker& worker : lanes) {
        poll_lane(worker, repaint, out);
    }
    return out;
}

void IoWorker::poll_lane(LaneWorker& worker, const RepaintHandle& repaint, LanePoll& out) {
    // Progress is drained before completions, so waiting messages are applied before their task is
    // closed.
    while (auto progress = worker.progress.try_recv()) {
        coordinator.record_progress(progress->task_id, progress->fraction, progress->message.has_value());
        out.progress.push_back(std::move(*progress));
    }
    for (;;) {
        auto completion = worker.completions.try_recv();
        if (!completion) {
            // An empty channel just ends the poll. A disconnected one is handled once, since
            // unavailable is then set and later polls skip this block.
            if (completion.error() == base::RecvError::Disconnected && !worker.unavailable) {
                // The lane thread is gone: nothing queued for it will run.
                worker.unavailable = true;
                const std::optional<RunningJob> lost = std::move(worker.running);
                // Moving from an optional leaves it engaged, so it must be reset for the lane to
                // count as idle.
                worker.running.reset();
                for (const TaskId id : worker.pending.clear()) {
                    coordinator.fail(id, lane_unavailable_message(worker.lane));
                }
                if (lost) {
                    IoResult failed = result::Failed{
                        fmt::format("{} task lane stopped unexpectedly", lane_name(worker.lane))};
                    // The task book reads the failure before the next line moves it into the
                    // results.
                    coordinator.terminal(lost->task_id, failed);
                    out.results.push_back(IoCompletion{std::move(failed), lost->task_id});
                }
            }
            return;
        }
        worker.running.reset();
        // Clears a cancel meant for the finished job, so that it does not reach the next one.
        worker.cancel_level->store(0);
        const TaskId id = completion->task_id;
        // Worked out now because the result is moved away below.
        const bool next_phase = is_next_phase(completion->result);
        if (next_phase) {
            coordinator.requeue_next_phase(id);
        } else {
            coordinator.terminal(id, completion->result);
        }
        (void)worker.dispatch_next(coordinator);
        if (!next_phase) {
            out.results.push_back(std::move(*completion));
            continue;
        }
        // The lane's next waiting job was dispatched first, so it runs ahead of a follow-up on the
        // same lane. continue_task accepts the task because it was requeued above.
        if (auto continued = continue_task(id, follow_up_job(std::move(completion->result)), repaint);
            !continued) {
            std::string message = continued.error().message();
            // A follow-up that could not be queued would leave its task waiting forever, so the
            // task is failed and the text also goes to the status line.
            fail_task(id, message);
            out.errors.push_back(std::move(message));
        }
    }
}

} // namespace editor::workers
