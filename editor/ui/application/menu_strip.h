// The menu strip: File, Edit, View and Help, laid out left to right in the
// caller's row (a menu bar, or the custom title bar's row), with the chords
// of the key map shown beside the entries.
#pragma once

#include "editor/ui/application/menu_bodies.h"

namespace editor::ui {

// Draws the four menus in the current row; leaves the cursor after the last
// title.
void menustrip(VelmoraApp& app, ViewportCommands& commands);

} // namespace editor::ui
