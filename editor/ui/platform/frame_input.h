// One frame's input as the window delivered it: the raw events in arrival
// order (keys, pointer buttons with the system's click count, wheel, text,
// copy and paste, the close request, a screenshot) and the state they leave
// behind (pointer position, buttons held, modifiers). The frame reads the
// events; the same record also feeds the widget toolkit (imgui_input.h).
#pragma once

#include "editor/keybinds/key_event.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace editor::ui {

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };
inline constexpr std::size_t kPointerButtonCount = 5;

// The pointer moved to (x, y) in points; -FLT_MAX for both when it left the
// window.
struct PointerMoved {
    float x = 0;
    float y = 0;
};

// A press or a release; `clicks` is the system's count of quick successive
// presses at one place (1 single, 2 double, ...), the same on the release.
struct PointerButtonEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    std::uint8_t clicks = 1;
    float x = 0;
    float y = 0;
};

// Wheel movement in lines (positive: up and right).
struct WheelScrolled {
    float dx = 0;
    float dy = 0;
};

struct TextEntered {
    std::string utf8;
};

// A physical key going down (also repeated while held) or up: its logical
// key as the key map names it (none for a key without a name there), the
// layout's keycode and the key's place on the keyboard (SDL's), which the
// widget toolkit reads.
struct KeyStroke {
    std::optional<keybinds::LogicalKey> key;
    std::int32_t keycode = 0;
    std::int32_t scancode = 0;
    bool pressed = false;
    bool repeat = false;
    keybinds::KeyModifiers modifiers; // held when the event happened
};

// Ctrl+C and Ctrl+V, given as events of their own.
struct CopyRequested {};
struct PasteRequested {
    std::string text; // the clipboard's text at the time
};

// The window's close button or the system asked to close the window.
struct CloseRequested {};

// A picture of the window: `width` x `height` pixels, 4 bytes each (red,
// green, blue, alpha), rows from the top.
struct CapturedImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> rgba;
};
struct ScreenshotTaken {
    std::shared_ptr<const CapturedImage> image;
};

using InputEvent = std::variant<PointerMoved, PointerButtonEvent, WheelScrolled, TextEntered, KeyStroke,
                                CopyRequested, PasteRequested, CloseRequested, ScreenshotTaken>;

struct FrameInput {
    std::vector<InputEvent> events;
    // State after this frame's events.
    float pointer_x = -3.4028235e38f; // -FLT_MAX: not over the window
    float pointer_y = -3.4028235e38f;
    bool pointer_inside = false;
    std::array<bool, kPointerButtonCount> buttons_down{};
    keybinds::KeyModifiers modifiers;
    // Seconds since the window opened, and since the previous frame.
    double time = 0;
    float delta_time = 1.0f / 60.0f;
    // Window size in points, and pixels per point.
    float display_width = 0;
    float display_height = 0;
    float pixels_per_point = 1;
    bool maximized = false; // the window's state as the system last reported it
};

// The frame's keys as the key map reads them: the key-event records of the
// named keys in order, and the modifiers at the end of the frame.
std::vector<keybinds::KeyEvent> key_events(const FrameInput& input);

} // namespace editor::ui
