// The main window's central area until the piano roll host exists: the roll
// with the arguments the host will give it, filled from the application's
// fields, and its output's note-order bookkeeping.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "editor/ui/theme/fonts.h"

namespace editor::ui {

// Shows the roll in the current window, filling its remaining space.
void show_roll_area(VelmoraApp& app, const FontSet& fonts);

} // namespace editor::ui
