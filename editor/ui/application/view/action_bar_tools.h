// The mode selector (Plan, Timing, Pitch) and the Plan mode's tools: the
// palette of five tool buttons, and in a Narrow bar a current-tool button
// with a drop-down list of the tools.
#pragma once

#include "editor/ui/application/velmora_app.h"

#include <string_view>

namespace editor::ui {

// A mode button's width: 35 + 6.5 per Unicode character of its label, or 32
// without labels.
float mode_button_width(std::string_view label, bool labels);

// The three mode buttons in one row with no gap; a click runs the mode
// switch (VelmoraApp::set_mode).
void show_mode_selector(VelmoraApp& app, bool labels);

// The five tool buttons, 3 points apart; a click makes that tool current.
void show_plan_tools(VelmoraApp& app);

// The 106 by 28 point current-tool button and its 176-point drop-down list;
// choosing a tool there closes the list.
void show_selected_tool_popup(VelmoraApp& app);

} // namespace editor::ui
