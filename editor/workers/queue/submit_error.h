// Why the task queue did not take a job.
#pragma once

#include "editor/workers/task_record.h"

#include <string>

namespace editor::workers {

struct SubmitError {
    enum class Kind {
        QueueFull,       // "{lane} task queue is full (capacity 64)"
        LaneUnavailable, // "{lane} task lane is unavailable"
    };
    Kind kind = Kind::QueueFull;
    TaskLane lane = TaskLane::Filesystem;

    std::string message() const;

    friend bool operator==(const SubmitError&, const SubmitError&) = default;
};

// "{lane} task lane is unavailable".
std::string lane_unavailable_message(TaskLane lane);

} // namespace editor::workers
