// The developer overlay of the roll (while the developer tools are on): the
// canvas's interaction zones, the hit regions and edges pointer handling
// uses, the hovered note, the playhead position and a four-line status
// panel. It only paints.
#pragma once

#include "editor/ui/piano_roll/canvas_painting.h"

#include <array>
#include <string>

namespace editor::ui {

// The panel's four lines: mode and tool, playhead and view, selection, focus,
// drag and counts, and the note count with the active voice.
std::array<std::string, 4> debug_panel_lines(const PianoRollArgs& args, const PianoRollState& state);

// The whole overlay, last in the frame, on the canvas painter; `mono` draws
// its monospace texts.
void paint_debug_overlay(const RollPaint& paint, const ImFont& mono);

} // namespace editor::ui
