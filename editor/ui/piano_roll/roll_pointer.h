// The pointer as one roll frame sees it: the signals of the canvas's and the
// ruler's click-and-drag responses, this frame's pointer button events, and
// the keyboard modifiers. Read once per frame from the toolkit right after
// the two responses are submitted; the gesture, click and ruler code read
// only this record.
#pragma once

#include "editor/ui/piano_roll/hit_test.h"
#include "editor/ui/platform/frame_input.h"

#include <cstdint>
#include <optional>
#include <span>

namespace editor::ui {

struct RollPoint {
    float x = 0;
    float y = 0;
};

// One click-and-drag area's signals in this frame (primary-button drags).
struct PointerResponse {
    bool clicked = false;      // a press and release on it that was not a drag (any button)
    bool drag_started = false; // the primary button began a drag on it in this frame
    bool dragged = false;      // a drag on it is under way (also in its first frame)
    bool drag_stopped = false; // a drag on it ended in this frame
    bool button_down = false;  // a button is held after a press on it
    // Present while a button is held after a press on it, and in the frame
    // of its click or drag end.
    std::optional<RollPoint> interact;
};

// Whether a response was dragging at the end of the last frame: the only
// thing the toolkit does not remember for us.
struct ResponseMemory {
    bool dragging = false;
};

struct RollPointer {
    PointerResponse canvas;
    PointerResponse ruler;
    std::optional<RollPoint> latest;       // the pointer over the window, hovering or not
    std::optional<RollPoint> press_origin; // of the primary button's last press
    bool primary_pressed = false;          // a primary press among this frame's events
    bool primary_released = false;         // a primary release among them
    bool primary_click = false;            // a primary release that completes a click
    bool primary_double_click = false;     // ... with click count 2
    bool secondary_click = false;          // a secondary release that completes a click
    bool ctrl = false;
    bool shift = false;
};

// The signals of the item just submitted (an invisible button), updating
// `memory`.
PointerResponse read_response(ResponseMemory& memory);

// The frame's events and modifiers; the two responses are filled in by the
// caller.
RollPointer read_pointer(std::span<const InputEvent> events);

} // namespace editor::ui
