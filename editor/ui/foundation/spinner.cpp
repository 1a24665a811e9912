#include "editor/ui/foundation/spinner.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace editor::ui::foundation {

SpinnerArc spinner_arc(double seconds) {
    constexpr double turn = 2.0 * std::numbers::pi;
    double start = std::fmod(seconds, 1.0) * turn; // one turn a second
    if (start < 0.0) {
        start += turn;
    }
    const auto begin = static_cast<float>(start);
    return {begin, begin + static_cast<float>(0.75 * turn)};
}

void spinner(float radius, float thickness) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // As high as a framed line at least, so that it sits centred beside
    // buttons.
    const float height = std::max(2.0f * radius, ImGui::GetFrameHeight());
    ImGui::Dummy(ImVec2(2.0f * radius, height));
    if (!ImGui::IsItemVisible()) {
        return;
    }
    const ImVec2 centre(at.x + radius, at.y + height * 0.5f);
    const SpinnerArc arc = spinner_arc(ImGui::GetTime());
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // The stroke stays inside the square: its middle runs half a stroke in.
    draw.PathArcTo(centre, radius - thickness * 0.5f, arc.start, arc.end, 24);
    draw.PathStroke(ImGui::GetColorU32(ImGuiCol_CheckMark), 0, thickness);
}

} // namespace editor::ui::foundation
