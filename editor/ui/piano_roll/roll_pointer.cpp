/*
 * Turns the toolkit's item state and the frame's button events into the plain records that the
 * roll's input code works from. read_response compares this frame's drag with the remembered one
 * to find starts and stops, while read_pointer walks the event list for presses, releases and
 * clicks.
 */
#include "editor/ui/piano_roll/roll_pointer.h"

#include <imgui.h>

#include <variant>

namespace editor::ui {

namespace {

// The toolkit's own judgement of whether the button's last press stayed
// within the drag threshold; it holds on the frame of the release too.
bool press_stayed_still(int button) {
    const ImGuiIO& io = ImGui::GetIO();
    return io.MouseDragMaxDistanceSqr[button] < io.MouseDragThreshold * io.MouseDragThreshold;
}

} // namespace

PointerResponse read_response(ResponseMemory& memory) {
    PointerResponse r;
    // These queries refer to the last submitted item, so no other widget may come between it and
    // this call.
    const bool released_now = ImGui::IsItemDeactivated();
    const bool active = ImGui::IsItemActive();
    const bool dragging =
        active && ImGui::IsMouseDown(ImGuiMouseButton_Left) && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // Start and stop are the differences between this value and the current one: false then true
    // starts a drag, true then false stops it. It must be read before memory is updated below.
    const bool was_dragging = memory.dragging;
    r.drag_started = dragging && !was_dragging;
    r.dragged = dragging;
    r.drag_stopped = was_dragging && !dragging;
    r.button_down = active;
    // The remembered drag also keeps the release that ends a drag from counting as a click.
    r.clicked = released_now && !was_dragging && ImGui::IsItemHovered();
    if (active || released_now) {
        const ImVec2 pos = ImGui::GetIO().MousePos;
        if (ImGui::IsMousePosValid(&pos)) {
            r.interact = RollPoint{pos.x, pos.y};
        }
    }
    memory.dragging = dragging;
    return r;
}

RollPointer read_pointer(std::span<const InputEvent> events) {
    RollPointer p;
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        p.latest = RollPoint{io.MousePos.x, io.MousePos.y};
    }
    const ImVec2 origin = io.MouseClickedPos[ImGuiMouseButton_Left];
    if (ImGui::IsMousePosValid(&origin)) {
        p.press_origin = RollPoint{origin.x, origin.y};
    }
    p.ctrl = io.KeyCtrl;
    p.shift = io.KeyShift;
    for (const InputEvent& event : events) {
        const auto* button = std::get_if<PointerButtonEvent>(&event);
        if (button == nullptr) {
            continue;
        }
        if (button->button == PointerButton::Primary) {
            if (button->pressed) {
                p.primary_pressed = true;
            } else {
                p.primary_released = true;
                if (press_stayed_still(ImGuiMouseButton_Left)) {
                    p.primary_click = true;
                    // Kept once set, so a later single click in the same frame doesn't erase a
                    // double-click.
                    p.primary_double_click = p.primary_double_click || button->clicks == 2;
                }
            }
        } else if (button->button == PointerButton::Secondary && !button->pressed &&
                   press_stayed_still(ImGuiMouseButton_Right)) {
            p.secondary_click = true;
        }
    }
    return p;
}

} // namespace editor::ui
