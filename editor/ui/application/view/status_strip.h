// The status strip: the one-line bar at the bottom of the main window with
// the unsaved-changes mark, the stale-sound notice and its rebuild button,
// the developer badge, the status text, the cancel button of the running
// foreground task and, at the far right, the active voice's summary and the
// number of notices and plan warnings. Redrawn from the application each frame; it keeps
// nothing of its own.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/theme/palette.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace editor::ui {

// What the strip shows this frame.
struct StatusStripView {
    bool unsaved = false;        // the icon mark
    bool sound_stale = false;    // the notice
    bool rebuild_button = false; // beside the notice, when stems exist to rebuild
    bool debug_badge = false;
    // "action-cancel", or "action-force-stop" once a lane's cancel level is
    // raised; none without a running or cancelling cancellable foreground task.
    std::optional<std::string_view> cancel_label;
    // "status-channel-summary" with channel, notes and ppq.
    i18n::UiMessage channel_summary;
    std::size_t warnings = 0; // notices and plan warnings: "{} warn" when not 0
};

// The badge's colour: red 219, green 39, blue 119.
inline constexpr Rgba8 kDebugBadgeColour{219, 39, 119};

StatusStripView status_strip_view(VelmoraApp& app);

// The cancel button's click: asks the queue for the foreground task again
// and cancels it. The status tells whether the engine is being forced to
// stop.
void cancel_foreground_task(VelmoraApp& app);

// Draws the strip's row in the current window.
void show_status_strip(VelmoraApp& app);

} // namespace editor::ui
