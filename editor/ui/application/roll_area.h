// The main window's central area until the piano roll host exists: the roll
// with the arguments the host will give it, filled from the application's
// fields.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "editor/ui/piano_roll/piano_roll_frame.h"

namespace editor::ui {

// Shows the roll in the current window, filling its remaining space, with
// the fonts of `app.roll_fonts`.
PianoRollOutput show_roll_area(VelmoraApp& app);

} // namespace editor::ui
