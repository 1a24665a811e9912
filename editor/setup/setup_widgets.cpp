/*
 * Draws two widgets into the current ImGui window and keeps no state between frames. The spinner
 * takes its angle from ImGui's clock, so it turns only while frames are drawn. A clicked link
 * starts xdg-open, whose exit a detached thread awaits so that drawing goes on.
 */
#include "editor/setup/setup_widgets.h"

#include "base/child_process.h"
#include "editor/ui/theme/palette.h"

#include <imgui.h>

#include <cmath>
#include <string>
#include <system_error>
#include <thread>

namespace editor::setup {

void setup_spinner() {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float radius = size * 0.4f;
    const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.5f, 24);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

bool setup_link(std::string_view label, std::string_view url) {
    const ui::Rgba8 c = ui::kHyperlink;
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.r, c.g, c.b, c.a));
    const std::string text(label);
    const bool clicked = ImGui::Selectable(text.c_str(), false, 0, ImGui::CalcTextSize(text.c_str()));
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
        if (auto child =
                base::ChildProcess::spawn({"xdg-open", std::string(url)}, base::current_environment())) {
            try {
                // The thread owns the child by move, since this call may return before the opener
                // exits. If no thread can be started, the click is still reported as true.
                std::thread([opener = std::move(*child)]() mutable { (void)opener.wait(); }).detach();
            } catch (const std::system_error&) {
            }
        }
    }
    return clicked;
}

} // namespace editor::setup
