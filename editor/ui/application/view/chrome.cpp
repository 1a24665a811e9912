#include "editor/ui/application/view/chrome.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace editor::ui {

bool menu_item(std::string_view label, std::string_view shortcut) {
    // The toolkit's menu entry lays out exactly this row: label, a gap that
    // takes the drop-down's width, the shortcut in the disabled (weak)
    // colour. Its own closing of the popup is switched off; the bodies close
    // after carrying the entry out.
    const std::string label_text(label);
    const std::string shortcut_text(shortcut);
    ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    const bool clicked =
        ImGui::MenuItem(label_text.c_str(), shortcut_text.empty() ? nullptr : shortcut_text.c_str());
    ImGui::PopItemFlag();
    return clicked;
}

bool menu_checkbox(std::string_view label, bool& checked, std::string_view shortcut) {
    const std::string label_text(label);
    const float row_start = ImGui::GetCursorPosX();
    const float available = ImGui::GetContentRegionAvail().x;
    const bool changed = ImGui::Checkbox(label_text.c_str(), &checked);
    if (!shortcut.empty()) {
        const float width = ImGui::CalcTextSize(shortcut.data(), shortcut.data() + shortcut.size()).x;
        ImGui::SameLine();
        const float right = row_start + available - width;
        if (right > ImGui::GetCursorPosX()) {
            ImGui::SetCursorPosX(right);
        }
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(shortcut.data(), shortcut.data() + shortcut.size());
        ImGui::PopStyleColor();
    }
    return changed;
}

} // namespace editor::ui
