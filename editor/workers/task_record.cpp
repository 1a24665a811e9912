/*
 * Maps lane and state values to fixed English words, capitalised as names and in lower case as
 * record messages. Each switch lists every enumerator and has no default, so compilers can warn
 * when one is added; the return after it gives a value outside the enum the first enumerator's
 * word. The views point at string literals and never dangle.
 */
#include "editor/workers/task_record.h"

namespace editor::workers {

std::string_view lane_name(TaskLane lane) {
    switch (lane) {
    case TaskLane::Filesystem:
        return "Filesystem";
    case TaskLane::Engine:
        return "Engine";
    case TaskLane::Install:
        return "Install";
    }
    return "Filesystem";
}

std::string_view state_name(TaskState state) {
    switch (state) {
    case TaskState::Queued:
        return "Queued";
    case TaskState::Running:
        return "Running";
    case TaskState::Cancelling:
        return "Cancelling";
    case TaskState::Completed:
        return "Completed";
    case TaskState::Failed:
        return "Failed";
    case TaskState::Cancelled:
        return "Cancelled";
    }
    return "Queued";
}

// Covers the unfinished states too; "queued" equals the message a new TaskRecord starts with.
std::string_view state_message(TaskState state) {
    switch (state) {
    case TaskState::Queued:
        return "queued";
    case TaskState::Running:
        return "running";
    case TaskState::Cancelling:
        return "cancelling";
    case TaskState::Completed:
        return "completed";
    case TaskState::Failed:
        return "failed";
    case TaskState::Cancelled:
        return "cancelled";
    }
    return "queued";
}

} // namespace editor::workers
