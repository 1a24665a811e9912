// What the developer tools window shows, as plain texts: the frame-time line,
// the cache counters, the running jobs and the queued ones; and the reducer
// that applies its checkboxes. The window (dev_tools_window.h) only draws
// these.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/shell/frame_ms_stats.h"
#include "editor/ui/shell/dev_tools/dev_tools_snapshot.h"
#include "editor/ui/shell/dev_tools/dev_tools_state.h"

#include <optional>
#include <string>
#include <vector>

namespace editor::ui::dev_tools {

// "gui frame 3.25", and with samples " / avg[10s] ", the mean, " / p99[10s] ",
// " / mi[10s] " and " / ma[10s] " with theirs, two decimals each; none
// before the first frame was measured.
std::optional<std::string> frame_time_line(const shell::FrameMsStats& stats);

struct DevToolsView {
    std::optional<std::string> frame_line;
    std::string cache_summary;                  // "dev-tools-cache-summary"
    std::string running_line;                   // titles joined by " - ", or "dev-tools-idle"
    std::optional<std::string> pending_summary; // while something is pending or collapsed
    std::vector<std::string> pending_lines;     // "{} - {}": position from 1, title
};

DevToolsView dev_tools_view(const shell::FrameMsStats& stats, const DevToolsSnapshot& snapshot,
                            settings::UiLanguage language);

// The checkboxes of the windows section that were clicked in one frame.
struct DevToolsToggles {
    bool toolkit_settings = false;
    bool toolkit_inspection = false;
    bool toolkit_memory = false;
    bool render_log = false;
};

// Flips the flag behind each clicked checkbox.
void apply_dev_tools_toggles(DevToolsState& state, bool& log_open, const DevToolsToggles& toggles);

} // namespace editor::ui::dev_tools
