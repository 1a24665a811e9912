/*
 * Words a refused submission: a full queue names its lane and the pending capacity, and the other
 * kind shares its text with the tasks a lost lane fails.
 */
#include "editor/workers/queue/submit_error.h"

#include "editor/workers/queue/pending_io_jobs.h"

#include <fmt/format.h>

namespace editor::workers {

std::string SubmitError::message() const {
    if (kind == Kind::QueueFull) {
        return fmt::format("{} task queue is full (capacity {})", lane_name(lane), PendingIoJobs::kReserved);
    }
    return lane_unavailable_message(lane);
}

std::string lane_unavailable_message(TaskLane lane) {
    return fmt::format("{} task lane is unavailable", lane_name(lane));
}

} // namespace editor::workers
