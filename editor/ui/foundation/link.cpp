#include "editor/ui/foundation/link.h"

#include "editor/ui/foundation/desktop_opener.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/theme/palette.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace editor::ui::foundation {

bool link(std::string_view whole_label, std::string_view address) {
    const std::string_view label = bounded_text(whole_label);
    const char* text_end = label.data() + label.size();
    const ImVec2 size = ImGui::CalcTextSize(label.data(), text_end);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(address.data(), address.data() + address.size());
    // A selectable without a fill of its own; the text is drawn below, so
    // that "##" in a label stays text.
    ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, IM_COL32(0, 0, 0, 0));
    const bool clicked = ImGui::Selectable("##link", false, ImGuiSelectableFlags_None, size);
    ImGui::PopStyleColor(3);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 colour = IM_COL32(kHyperlink.r, kHyperlink.g, kHyperlink.b, kHyperlink.a);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddText(at, colour, label.data(), text_end);
    if (hovered) {
        const float base = at.y + size.y - 1.0f;
        draw.AddLine(ImVec2(at.x, base), ImVec2(at.x + size.x, base), colour, 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The tooltip window would become the last item; callers ask about
        // the link.
        const ImGuiLastItemData item = GImGui->LastItemData;
        ImGui::BeginTooltip();
        bounded_label(address);
        ImGui::EndTooltip();
        GImGui->LastItemData = item;
    }
    if (clicked) {
        (void)open_web_address(address);
    }
    return clicked;
}

} // namespace editor::ui::foundation
