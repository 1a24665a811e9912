// A task's identity and its record in the task book: what the task list, the
// status line and the render progress show about one background job.
#pragma once

#include "base/monotonic_clock.h"
#include "editor/i18n/ui_message.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editor::workers {

// Never 0; unique for the life of one task queue. A multi-phase job keeps
// its id through every phase.
using TaskId = std::uint64_t;

enum class TaskLane : std::uint8_t { Filesystem = 0, Engine = 1, Install = 2 };
inline constexpr std::size_t kLaneCount = 3;

// The first three are unfinished, the last three finished. Cancelling is
// never entered by the queue itself but counts as running everywhere.
enum class TaskState : std::uint8_t {
    Queued = 0,
    Running = 1,
    Cancelling = 2,
    Completed = 3,
    Failed = 4,
    Cancelled = 5
};

// The weight of a task in the status display.
enum class TaskKind : std::uint8_t { Normal = 0, Preview = 1, Background = 2 };

struct TaskRecord {
    TaskId id = 0;
    i18n::UiMessage title; // message id without arguments
    TaskLane lane = TaskLane::Filesystem;
    TaskKind kind = TaskKind::Normal;
    bool cancellable = false;
    bool renders = false; // its job renders what the preview target shows: a preview or a bake
    TaskState state = TaskState::Queued;
    float fraction = 0.0f; // never decreases while unfinished; exactly 1 when completed
    std::string message = "queued";
    base::MonotonicInstant submitted_at{};
    std::optional<base::MonotonicInstant> started_at;  // first start; kept across phases
    std::optional<base::MonotonicInstant> finished_at; // set on reaching a finished state
    std::optional<std::chrono::nanoseconds> queue_wait;
    std::optional<std::chrono::nanoseconds> elapsed; // absent when the task never started

    bool finished() const { return state >= TaskState::Completed; }
};

// "Filesystem", "Engine", "Install".
std::string_view lane_name(TaskLane lane);
// The variant name: "Queued", ..., "Cancelled".
std::string_view state_name(TaskState state);
// The state message of a finished state: "completed", "failed", "cancelled".
std::string_view state_message(TaskState state);

} // namespace editor::workers
