// The task strip and the task list window. The strip is the 22-point row at
// the bottom of the main window: a button with the counts of running and
// queued tasks, then the render progress bar across the rest of the row (a
// click on it opens the render log). The window lists every unfinished task
// with its lane, state, elapsed time, progress and message, and a cancel
// button for those that can be cancelled.
#pragma once

#include "editor/shell/render_progress.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/theme/palette.h"
#include "editor/workers/queue/task_coordinator.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace editor::ui {

struct TaskCounts {
    std::size_t running = 0; // Running or Cancelling
    std::size_t queued = 0;
};
TaskCounts task_counts(const workers::TaskCoordinator& coordinator);

// The bar's fill colours as stored (premultiplied by their alpha), and the
// same colours with straight alpha, which the toolkit blends.
inline constexpr Rgba8 kBusyFillPremultiplied{21, 46, 86, 89};
inline constexpr Rgba8 kIdleFillPremultiplied{2, 53, 37, 89};
Rgba8 straight_alpha(Rgba8 premultiplied);

// The fraction the bar shows: the debug override when set, else the render
// progress fraction, held to 0 .. 1 (NaN shows as 0).
float bar_fraction(const shell::RenderProgress& progress);

// "  ETA {}:{:02}" from a minute up, "  ETA {}s" below, empty without an
// estimate; whole seconds.
std::string eta_text(std::optional<std::chrono::nanoseconds> eta);

// The text at the bar's left: "{} ..." with the status while busy without a
// fraction, else "{:.0}%  {}{}{}" with the percentage, the status, " ..."
// while busy and the estimate.
std::string progress_text(const shell::RenderProgress& progress);

// Where the bar paints its fill and its moving stripe, in points from the
// bar's left edge.
struct BarShapes {
    std::optional<float> fill_width;  // none at 0.5 points or less
    std::optional<float> stripe_left; // while busy without a fraction
    float stripe_width = 0;
};
BarShapes bar_shapes(float width, float fraction, bool busy, bool indeterminate, double time_seconds);

// The elapsed time of a task at `now`: since it started, else since it was
// queued, "{:.1}s".
std::string task_elapsed_text(const workers::TaskRecord& record, base::MonotonicInstant now);
// "dispatch {:.1} ms - {}" with the time the task waited for its lane, else
// the message alone.
std::string task_detail_text(const workers::TaskRecord& record);

// The strip's row in the current window; the button opens the task list and
// the bar opens the render log. Asks for the next frame while the stripe
// moves.
void show_task_strip(VelmoraApp& app, ViewportCommands& commands);

// The task list's contents in the current window: the task to cancel, if a
// cancel button was clicked.
std::optional<workers::TaskId> show_task_list(const VelmoraApp& app);

// The task list window while `tasks_open` is set, sized for a content area
// of `width` x `height`; a cancel clicked there is passed to the queue after
// the window is drawn.
void host_task_list_window(VelmoraApp& app, float width, float height);

} // namespace editor::ui
