// Finding the widgets of a headless frame for scripted input: the toolkit
// ids of items as the code under test makes them, and the point where an
// item is hovered, found by moving the pointer over an area frame by frame.
#pragma once

#include "editor/ui/test_support/imgui_harness.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace editor::ui::voice_rail_test {

// The id of a widget labelled `label` (or of PushID(label)) under `seed`.
inline ImGuiID id_under(ImGuiID seed, std::string_view label) {
    return ImHashStr(label.data(), label.size(), seed);
}
// The id PushID(n) pushes under `seed`.
inline ImGuiID id_under(ImGuiID seed, int n) {
    return ImHashData(&n, sizeof(n), seed);
}

// The window of an open popup whose popup id is `popup_id`; null when none.
inline ImGuiWindow* popup_window(ImGuiID popup_id) {
    return ImGui::FindWindowByName(fmt::format("##Popup_{:08x}", popup_id).c_str());
}

// The first window whose name contains `part`; null when none.
inline ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::string_view(window->Name).find(part) != std::string_view::npos) {
            return window;
        }
    }
    return nullptr;
}

// Moves the pointer along the column x = `x` from `top` down to `bottom`
// (or up from `bottom`) in `step` point steps, running `frame` after each
// move, until the item `id` is hovered; the point, or none.
inline std::optional<ImVec2> find_item(test_support::ImGuiHarness& ui, const std::function<void()>& frame,
                                       ImGuiID id, float x, float top, float bottom, float step = 5.0f,
                                       bool upward = false) {
    const int count = static_cast<int>((bottom - top) / step);
    for (int i = 0; i <= count; ++i) {
        const float y = upward ? bottom - static_cast<float>(i) * step : top + static_cast<float>(i) * step;
        ui.move_to(x, y);
        frame();
        if (GImGui->HoveredId == id) {
            return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

// Whether the item found last is disabled (hovered, but inert).
inline bool hovered_item_disabled() {
    return GImGui->HoveredIdDisabled;
}

// A primary (or secondary) click at `at`: move, press, release, each a frame.
inline void click_at(test_support::ImGuiHarness& ui, const std::function<void()>& frame, ImVec2 at,
                     PointerButton button = PointerButton::Primary) {
    ui.move_to(at.x, at.y);
    frame();
    ui.press(button, at.x, at.y);
    frame();
    ui.release(button, at.x, at.y);
    frame();
}

} // namespace editor::ui::voice_rail_test
