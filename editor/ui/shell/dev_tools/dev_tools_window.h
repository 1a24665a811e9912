// The developer tools window: the application's frame times, what the task
// lanes run and queue, the stage-cache counters, and switches for the
// toolkit's own settings, inspection and memory windows and the render log.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/shell/frame_ms_stats.h"
#include "editor/ui/shell/dev_tools/dev_tools_snapshot.h"
#include "editor/ui/shell/dev_tools/dev_tools_state.h"

struct ImGuiContext;

namespace editor::ui::dev_tools {

// Where the window first stands: its left edge and its width.
inline constexpr float kDevToolsLeft = 12.0f;
inline constexpr float kDevToolsWidth = 280.0f;

// Draws the window (it has no close button: it goes with the developer mode)
// and, after it, each toolkit window whose flag is set; their close buttons
// clear the flags. `log_open` is the render log window's open flag.
void show(ImGuiContext& context, DevToolsState& state, bool& log_open, const shell::FrameMsStats& frame_stats,
          settings::UiLanguage language, const DevToolsSnapshot& snapshot);

} // namespace editor::ui::dev_tools
