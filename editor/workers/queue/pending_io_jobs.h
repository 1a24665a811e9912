// A lane's queue of jobs waiting for its thread, with the coalescing that
// keeps a burst of edits from queuing stale work: a settings save replaces
// the pending one in place, a preview replaces the pending previews of its
// voice channel, a bake or an engine restart the pending ones of its class.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/job_catalogue.h"
#include "editor/workers/queue/gui_context.h"
#include "editor/workers/task_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace editor::workers {

struct PendingIoJob {
    IoJob job;
    i18n::UiMessage title; // the task's title
    TaskId task_id = 0;
    RepaintHandle repaint;
    std::uint8_t job_class = kNoJobClass;
    std::uint8_t key = 0; // the voice channel of a preview
    bool cancellable = true;
};

struct PendingIoJobs {
    // The queue front's capacity: queuing up to it does not allocate.
    static constexpr std::size_t kReserved = 64;

    std::vector<PendingIoJob> queue; // oldest first
    std::uint64_t coalesced = 0;     // jobs removed or replaced by coalescing; saturates

    PendingIoJobs() { queue.reserve(kReserved); }

    // Queues `job` and returns the tasks of the pending jobs it displaced,
    // in queue order; the caller marks them cancelled.
    std::vector<TaskId> push(PendingIoJob job);
    // Removes every pending job; returns their tasks, oldest first.
    std::vector<TaskId> clear();
    // Whether a job of `job_class` (and `key`, for previews) would displace
    // a pending job.
    bool would_coalesce(std::uint8_t job_class, std::uint8_t key) const;
    // Takes the job the lane runs next: on the Engine lane the oldest engine
    // restart, else the newest job; on the other lanes the oldest job.
    std::optional<PendingIoJob> take_next(TaskLane lane);
    // Removes the job of `task_id`; false when none is pending.
    bool remove(TaskId task_id);

    std::size_t size() const { return queue.size(); }
    bool empty() const { return queue.empty(); }
};

} // namespace editor::workers
