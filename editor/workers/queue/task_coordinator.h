// The task book: one record per submitted task, in ascending id order. Used
// on the GUI thread only (lane threads report through channels), so nothing
// here is locked. Every operation ignores an id that has no record.
#pragma once

#include "editor/workers/jobs/io_result.h"
#include "editor/workers/task_record.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace editor::workers {

struct TaskCoordinator {
    // At most this many finished records survive a prune.
    static constexpr std::size_t kKeptFinished = 127;

    using Now = base::MonotonicInstant (*)();

    // The last id handed out; 0 in a new coordinator.
    TaskId next_id = 0;
    // Sorted by id. Room for every record the three lanes can hold at once
    // is reserved, so that a submission does not allocate.
    std::vector<TaskRecord> records;
    // The monotonic clock; tests set their own.
    Now now = &base::MonotonicClock::now;

    TaskCoordinator();

    // `next_id` plus one, skipping 0 when the counter wraps.
    TaskId allocate_id();
    // A new Queued record submitted now.
    TaskRecord new_record(TaskId id, i18n::UiMessage title, TaskLane lane, TaskKind kind,
                          bool cancellable) const;
    void insert(TaskRecord record);
    // Keeps the 127 finished records that finished last (a record without a
    // finish time counts as earliest, equal times go by id).
    void prune_finished();

    // Queued -> Running; the first start time is kept across phases.
    void mark_running(TaskId id);
    // Raises the fraction of an unfinished task, never above 1; NaN is ignored.
    void record_progress(TaskId id, float fraction, bool has_message);
    // Queued -> Cancelled.
    void cancel_queued(TaskId id);
    // Unfinished -> Failed with `message`.
    void fail(TaskId id, std::string_view message);
    // Unfinished -> the finished state of `result`; the state's name becomes
    // the message (a failure's text travels in the result, not the record).
    void terminal(TaskId id, const IoResult& result);
    // Running or Cancelling -> Queued, waiting for its next phase.
    void requeue_next_phase(TaskId id);

    const TaskRecord* find(TaskId id) const;
    TaskRecord* find(TaskId id);

private:
    void finish(TaskRecord& record, TaskState state);
};

} // namespace editor::workers
