/*
 * Lays out the bar for one frame: it turns the content width into a width class, splits the strip
 * into two areas and draws each as a child window. The left area goes first because the class it
 * returns is an input to the project cluster.
 */
#include "editor/ui/application/view/action_bar.h"

#include "editor/ui/application/panel_layout.h"
#include "editor/ui/application/view/action_bar_left.h"
#include "editor/ui/application/view/action_bar_project.h"

#include <imgui.h>

#include <algorithm>

namespace editor::ui {

namespace {

constexpr ImGuiWindowFlags kBarAreaFlags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;

// A child area of the bar from x0 to x1 over the whole height; false (and
// nothing opened) when it has no width.
bool begin_bar_area(const char* id, float x0, float x1, float y, float height) {
    if (x1 - x0 < 1.0f || height < 1.0f) {
        return false;
    }
    ImGui::SetCursorScreenPos(ImVec2(x0, y));
    ImGui::BeginChild(id, ImVec2(x1 - x0, height), false, kBarAreaFlags);
    // BeginChild's own result is dropped: ImGui wants EndChild after every BeginChild, so the
    // caller ends the child exactly when this returns true.
    return true;
}

} // namespace

ActionBarWidth action_bar_width(float content_width) {
    // The cast carries the number over, so the enumerators here must keep the order of those
    // width_class returns.
    return static_cast<ActionBarWidth>(width_class(content_width));
}

float project_cluster_width(ActionBarWidth width) {
    return width == ActionBarWidth::Wide ? 4 * 32.0f + 80.0f + 16.0f : 5 * 32.0f + 16.0f;
}

ActionBarSplit action_bar_split(float x0, float x1, ActionBarWidth width) {
    const float available = std::max(x1 - x0, 0.0f);
    const float cluster = std::min(project_cluster_width(width), available);
    ActionBarSplit split;
    split.project_x0 = x1 - cluster;
    split.project_x1 = x1;
    split.left_x0 = x0;
    // With x0 = 0 and x1 = 100 in a Narrow bar, the cluster shrinks from 176 to 100 and this gives
    // 0, so the left area has no width and is skipped.
    split.left_x1 = std::max(x1 - cluster - 8.0f, x0);
    return split;
}

void show_action_bar(VelmoraApp& app, float content_width, ViewportCommands& commands) {
    const ActionBarWidth width = action_bar_width(content_width);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ActionBarSplit split = action_bar_split(origin.x, origin.x + avail.x, width);
    // The more-actions menu holds what the left area left out.
    ActionBarWidth left_width = ActionBarWidth::Narrow;
    if (begin_bar_area(kActionBarLeftId, split.left_x0, split.left_x1, origin.y, avail.y)) {
        left_width = show_action_bar_left(app, width, content_width, commands);
        ImGui::EndChild();
    }
    if (begin_bar_area(kActionBarProjectId, split.project_x0, split.project_x1, origin.y, avail.y)) {
        show_project_cluster(app, width, left_width, content_width);
        ImGui::EndChild();
    }
}

} // namespace editor::ui
