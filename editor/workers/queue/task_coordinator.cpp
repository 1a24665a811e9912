/*
 * Keeps tasks as records in a vector sorted by id, so that lookups and inserts are binary
 * searches. A task passes from allocate_id through new_record and insert to mark_running, and ends
 * in cancel_queued, fail or terminal; requeue_next_phase sends a task with several phases back to
 * Queued. Each transition checks the current state first, so a late or repeated report leaves a
 * finished record as it is. Times come from the replaceable `now`.
 */
#include "editor/workers/queue/task_coordinator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace editor::workers {

namespace {

// Three lanes of 64 pending jobs (one more for a restart) and a running job
// each, and the finished records a prune keeps, with room to spare.
constexpr std::size_t kReservedRecords = 512;

std::chrono::nanoseconds since(base::MonotonicInstant later, base::MonotonicInstant earlier) {
    // Durations never go negative: a `later` that lies before `earlier` counts as zero.
    return later < earlier ? std::chrono::nanoseconds(0) : later - earlier;
}

// Whether `a` finished before `b` for pruning: an absent time first.
bool finished_earlier(const TaskRecord& a, const TaskRecord& b) {
    // Two absent times give false both ways and so count as equal, which keeps this a strict
    // ordering.
    if (!a.finished_at || !b.finished_at) {
        return !a.finished_at && b.finished_at;
    }
    return *a.finished_at < *b.finished_at;
}

} // namespace

TaskCoordinator::TaskCoordinator() {
    records.reserve(kReservedRecords);
}

TaskId TaskCoordinator::allocate_id() {
    next_id = next_id == std::numeric_limits<TaskId>::max() ? 1 : next_id + 1;
    return next_id;
}

TaskRecord TaskCoordinator::new_record(TaskId id, i18n::UiMessage title, TaskLane lane, TaskKind kind,
                                       bool cancellable) const {
    TaskRecord record;
    record.id = id;
    record.title = std::move(title);
    record.lane = lane;
    record.kind = kind;
    record.cancellable = cancellable;
    record.submitted_at = now();
    return record;
}

void TaskCoordinator::insert(TaskRecord record) {
    // Inserting at the first id not below the new one keeps the order that find depends on. An id
    // already present has its record replaced, so ids stay unique.
    const auto at = std::lower_bound(records.begin(), records.end(), record.id,
                                     [](const TaskRecord& r, TaskId id) { return r.id < id; });
    if (at != records.end() && at->id == record.id) {
        *at = std::move(record);
    } else {
        records.insert(at, std::move(record));
    }
}

void TaskCoordinator::prune_finished() {
    std::size_t finished = static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [](const TaskRecord& r) { return r.finished(); }));
    // Removing the earliest one at a time is the stable sort's order: among
    // equal times the lower id, met first, goes first. Usually one goes.
    while (finished > kKeptFinished) {
        // With 130 finished records this runs three times and drops one each time. Unfinished
        // records are skipped however old they are, and the loop condition guarantees a finished
        // one to erase.
        auto earliest = records.end();
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (it->finished() && (earliest == records.end() || finished_earlier(*it, *earliest))) {
                earliest = it;
            }
        }
        records.erase(earliest);
        --finished;
    }
}

void TaskCoordinator::mark_running(TaskId id) {
    TaskRecord* record = find(id);
    if (record == nullptr || record->state != TaskState::Queued) {
        return;
    }
    record->state = TaskState::Running;
    // A later phase skips this, so queue_wait covers only the wait before the first start.
    if (!record->started_at) {
        const base::MonotonicInstant started = now();
        record->queue_wait = since(started, record->submitted_at);
        record->started_at = started;
    }
    record->message = "running";
}

void TaskCoordinator::record_progress(TaskId id, float fraction, bool has_message) {
    TaskRecord* record = find(id);
    if (record == nullptr || record->finished()) {
        return;
    }
    if (!std::isnan(fraction)) {
        // The old fraction is the lower bound: 0.2 after 0.4 leaves 0.4, and 1.7 becomes 1.
        record->fraction = std::clamp(fraction, record->fraction, 1.0f);
    }
    if (has_message) {
        record->message = "progress";
    }
}

void TaskCoordinator::cancel_queued(TaskId id) {
    TaskRecord* record = find(id);
    if (record == nullptr || record->state != TaskState::Queued) {
        return;
    }
    record->state = TaskState::Cancelled;
    record->finished_at = now();
    record->message = "cancelled";
}

void TaskCoordinator::fail(TaskId id, std::string_view message) {
    TaskRecord* record = find(id);
    if (record == nullptr || record->finished()) {
        return;
    }
    finish(*record, TaskState::Failed);
    record->message.assign(message);
}

void TaskCoordinator::terminal(TaskId id, const IoResult& result) {
    TaskRecord* record = find(id);
    if (record == nullptr || record->finished()) {
        return;
    }
    const TaskState state = finished_state(result);
    // Only a completed task is set to the full fraction; a failed or cancelled one keeps what it
    // reached.
    if (state == TaskState::Completed) {
        record->fraction = 1.0f;
    }
    finish(*record, state);
    record->message.assign(state_message(state));
}

void TaskCoordinator::requeue_next_phase(TaskId id) {
    TaskRecord* record = find(id);
    // A task that finished meanwhile is not revived. The fraction and the start time are left
    // alone, so the next phase goes on from them.
    if (record == nullptr ||
        (record->state != TaskState::Running && record->state != TaskState::Cancelling)) {
        return;
    }
    record->state = TaskState::Queued;
    record->message = "next phase";
}

// The pointer goes stale when insert or prune_finished shifts the vector; look the id up again
// after either.
const TaskRecord* TaskCoordinator::find(TaskId id) const {
    const auto at = std::lower_bound(records.begin(), records.end(), id,
                                     [](const TaskRecord& r, TaskId key) { return r.id < key; });
    return at != records.end() && at->id == id ? &*at : nullptr;
}

TaskRecord* TaskCoordinator::find(TaskId id) {
    // The cast is allowed because this overload runs on a non-const coordinator, whose records are
    // not const either.
    return const_cast<TaskRecord*>(static_cast<const TaskCoordinator&>(*this).find(id));
}

void TaskCoordinator::finish(TaskRecord& record, TaskState state) {
    const base::MonotonicInstant finished = now();
    record.state = state;
    record.finished_at = finished;
    // A task that never started has no elapsed time. With several phases it counts from the first
    // start and includes the waits between them.
    record.elapsed = record.started_at ? std::optional(since(finished, *record.started_at)) : std::nullopt;
}

} // namespace editor::workers
