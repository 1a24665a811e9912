// The action bar: the 40-point strip under the menus with, on the left, the
// transport, the playhead time, the tempo, the mode selector and the current
// mode's controls, and at the right end the project cluster (save, undo,
// redo, bake, more actions). How much of the left area shows depends on the
// window's width; what does not fit is reached through the more-actions
// menu. Drawn anew every frame from the application; the toolkit keeps the
// open popups and combo boxes under the ids below.
//
// The parts live in files named after them: action_bar_left.cpp (left area,
// time, tempo, seed), action_bar_project.cpp (project cluster and the
// more-actions menu), action_bar_tools.cpp (mode selector and tools),
// action_bar_timeline.cpp (zoom, focus, grid, snap) and apply_options_panel.cpp.
#pragma once

#include "editor/ui/application/velmora_app.h"

#include <cstdint>

namespace editor::ui {

// The bar's width class, from the width of the window's content area.
enum class ActionBarWidth : std::uint8_t { Wide, Medium, Narrow };

// Wide from 1180 points, Medium from 900, Narrow below.
ActionBarWidth action_bar_width(float content_width);

// The project cluster's width: its five buttons and four 4-point gaps, the
// bake button 80 points wide in a Wide bar (224), 32 otherwise (176).
float project_cluster_width(ActionBarWidth width);

// The bar's two areas within the panel's content, from x0 to x1: the
// project cluster at the right end, never wider than the bar, and the left
// area up to 8 points before it, never starting before x0.
struct ActionBarSplit {
    float left_x0 = 0;
    float left_x1 = 0;
    float project_x0 = 0;
    float project_x1 = 0;
};
ActionBarSplit action_bar_split(float x0, float x1, ActionBarWidth width);

// Toolkit ids that keep widget state across frames.
inline constexpr const char* kActionBarLeftId = "action_bar_left";
inline constexpr const char* kActionBarProjectId = "action_bar_project";

// The bar's content, drawn into the current window (the frame's "toolbar"
// panel): the width class from `content_width`, then the two child areas
// over the window's whole content height.
void show_action_bar(VelmoraApp& app, float content_width, ViewportCommands& commands);

} // namespace editor::ui
