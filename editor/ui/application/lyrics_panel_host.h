// The lyrics panel's host: draws the panel in the current window and turns a
// fill into one undo step and the change flags, whether or not any lyric
// changed.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "editor/ui/editor/lyrics_panel/lyrics_panel.h"

namespace editor::ui {

// Carries out a fill of the panel's text into the active voice: one undo
// entry and the document marked changed.
void fill_lyrics_from_panel(VelmoraApp& app, LyricsFill fill);

void host_lyrics_panel(VelmoraApp& app);

} // namespace editor::ui
