#include "editor/ui/application/view/chrome.h"

#include "editor/ui/foundation/text_bound.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace editor::ui {

namespace {

// The room between a label and its chord: never less than two item gaps,
// however narrow the drop-down was in the frame before.
float chord_gap() {
    return 2.0f * ImGui::GetStyle().ItemSpacing.x;
}

} // namespace

bool menu_item(std::string_view label, std::string_view shortcut) {
    // A button as wide as the drop-down (and never narrower than its label,
    // the gap and the chord, measured first), its label where a plain
    // button's stands and the chord in the weak colour at its right end.
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string label_text = foundation::bounded_string(label);
    const std::string shortcut_text = foundation::bounded_string(shortcut);
    const float label_width = ImGui::CalcTextSize(label_text.c_str()).x;
    const float chord_width = shortcut_text.empty() ? 0.0f : ImGui::CalcTextSize(shortcut_text.c_str()).x;
    const float needed = label_width + (shortcut_text.empty() ? 0.0f : chord_gap() + chord_width) +
                         2.0f * style.FramePadding.x;
    const float width = std::max(needed, ImGui::GetContentRegionAvail().x);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The button keeps the label as its identity but draws no text of its
    // own (a text without alpha is not drawn); the texts follow.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
    const bool clicked = ImGui::Button(label_text.c_str(), ImVec2(width, ImGui::GetFrameHeight()));
    ImGui::PopStyleColor();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float text_y = at.y + style.FramePadding.y;
    draw->AddText(ImVec2(at.x + style.FramePadding.x, text_y), ImGui::GetColorU32(ImGuiCol_Text),
                  label_text.c_str());
    if (!shortcut_text.empty()) {
        draw->AddText(ImVec2(at.x + width - style.FramePadding.x - chord_width, text_y),
                      ImGui::GetColorU32(ImGuiCol_TextDisabled), shortcut_text.c_str());
    }
    return clicked;
}

bool menu_checkbox(std::string_view label, bool& checked, std::string_view whole_shortcut) {
    const std::string label_text = foundation::bounded_string(label);
    const std::string_view shortcut = foundation::bounded_text(whole_shortcut);
    const float row_start = ImGui::GetCursorPosX();
    const float available = ImGui::GetContentRegionAvail().x;
    const bool changed = ImGui::Checkbox(label_text.c_str(), &checked);
    if (!shortcut.empty()) {
        // The chord ends where a button entry's does, one frame margin in
        // from the drop-down's right, and keeps the gap from the label.
        const float padding = ImGui::GetStyle().FramePadding.x;
        const float width = ImGui::CalcTextSize(shortcut.data(), shortcut.data() + shortcut.size()).x;
        ImGui::SameLine(0.0f, chord_gap());
        const float right = row_start + available - padding - width;
        if (right > ImGui::GetCursorPosX()) {
            ImGui::SetCursorPosX(right);
        }
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(shortcut.data(), shortcut.data() + shortcut.size());
        ImGui::PopStyleColor();
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::Dummy(ImVec2(padding, 0.0f));
    }
    return changed;
}

} // namespace editor::ui
