// The frame's window chrome and the about and licences windows: the custom
// title bar with the menu strip (custom frame on) or the menu bar, and the
// close button's quit.
#pragma once

#include "editor/ui/application/velmora_app.h"

namespace editor::ui {

// Draws the title bar or the menu bar at the top of the window; returns the
// height it takes. A click on the title bar's close button quits like the
// File menu's quit: made pending when there are unsaved edits.
float show_window_chrome(VelmoraApp& app, const FrameInput& input, ViewportCommands& commands);

// The about window, then the licences window (loading the licence catalogue
// on its first frame), each while its flag is set.
void show_about_windows(VelmoraApp& app);

} // namespace editor::ui
