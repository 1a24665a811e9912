// The timeline controls: zoom out and in with the zoom shown in percent, the
// button that brings C4 to C5 back into view, the grid value and the snap
// switch. A Wide bar shows them in a row; otherwise the more-actions menu
// shows them as two rows (zoom, grid) around its own entries.
#pragma once

#include "editor/ui/application/velmora_app.h"

#include <string>

namespace editor::ui {

// "{:.0f}%" of the zoom over 0.35 pixels per tick (100 %).
std::string zoom_percent_text(float zoom);

// A 28 by 28 point button showing `glyph` on the light fill, with a tooltip.
bool zoom_button(const char* glyph, const char* tooltip);

// The four grid entries of a grid combo box; choosing one sets the
// settings' grid value at once.
void show_quantize_options(VelmoraApp& app);

// The Wide bar's row: zoom out, zoom in, the percentage (34 points wide),
// "C4-C5", the grid combo box "action_bar_quantize" and the snap check box,
// 3 points apart.
void show_timeline_controls(VelmoraApp& app, float content_width);
// How wide show_timeline_controls draws, with the UI language's snap label.
float timeline_controls_width(const VelmoraApp& app);

// The more-actions menu's zoom row: a label, zoom out, zoom in and the
// percentage.
void show_overflow_zoom_row(VelmoraApp& app, float content_width);

// The more-actions menu's grid row: a label and the grid combo box
// "action_bar_overflow_quantize".
void show_overflow_grid_row(VelmoraApp& app);

} // namespace editor::ui
