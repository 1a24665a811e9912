// Placing the action bar's items: every area of the bar is one row, its
// items side by side at given gaps and each centred vertically on a line as
// high as the bar's interactive widgets (28 points).
#pragma once

#include "editor/ui/foundation/text_bound.h"

#include <imgui.h>

namespace editor::ui {

inline constexpr float kBarWidgetHeight = 28.0f;
inline constexpr float kBarGap = 4.0f;       // between neighbouring items of an area
inline constexpr float kBarSpacedGap = 8.0f; // the gap and a space of 4 points
inline constexpr float kBarSubRowGap = 3.0f; // inside the tool palette and the timeline controls

// The row of the current window: `top` is the line's top in window
// coordinates.
class BarRow {
public:
    BarRow(float top, float gap) : top_(top), gap_(gap) {}

    // Places the next item, `height` points high, at the row's gap from the
    // item before it, or at `gap`.
    void next(float height) { next(height, gap_); }
    void next(float height, float gap) {
        if (!first_) {
            ImGui::SameLine(0.0f, gap);
        }
        first_ = false;
        ImGui::SetCursorPosY(top_ + (kBarWidgetHeight - height) * 0.5f);
    }
    float top() const { return top_; }

private:
    float top_;
    float gap_;
    bool first_ = true;
};

// Frame widgets (drag fields, combo boxes) drawn 28 points high while alive.
class TallFrames {
public:
    TallFrames() {
        ImGui::PushStyleVar(
            ImGuiStyleVar_FramePadding,
            ImVec2(ImGui::GetStyle().FramePadding.x, (kBarWidgetHeight - ImGui::GetFontSize()) * 0.5f));
    }
    ~TallFrames() { ImGui::PopStyleVar(); }
    TallFrames(const TallFrames&) = delete;
    TallFrames& operator=(const TallFrames&) = delete;
};

// Shows `text` as the last item's tooltip while the pointer hovers it (also
// when the item is disabled).
inline void bar_tooltip(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", foundation::bounded_string(text).c_str());
    }
}

// The click rule of a button that owns a popup: a click opens the popup, a
// click while it is open closes it. Call right after the button with its
// click. A press outside an open popup closes it at once, before the click
// completes, so the state at the press decides.
inline void toggle_popup_on_click(bool clicked, const char* popup) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID open_at_press = ImGui::GetID(popup) + 1;
    if (ImGui::IsItemActivated()) {
        storage->SetBool(open_at_press, ImGui::IsPopupOpen(popup));
    }
    if (clicked && !storage->GetBool(open_at_press)) {
        ImGui::OpenPopup(popup);
    }
}

} // namespace editor::ui
