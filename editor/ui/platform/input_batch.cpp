/*
 * Turns a queue of input events into frames that a state-reading toolkit can follow, and
 * recognises the clipboard shortcuts. next_frame starts from the state the last frame left,
 * replays queued events on it until one has to wait, and saves the result for the next call. If
 * has_pending is still true afterwards, more frames are needed to drain the queue.
 */
#include "editor/ui/platform/input_batch.h"

#include <SDL_keycode.h>

#include <bitset>
#include <cfloat>

namespace editor::ui {

void InputBatcher::push(InputEvent event) {
    pending_.push_back(std::move(event));
}

FrameInput InputBatcher::next_frame() {
    FrameInput frame;
    frame.pointer_x = state_.pointer_x;
    frame.pointer_y = state_.pointer_y;
    frame.pointer_inside = state_.pointer_inside;
    frame.buttons_down = state_.buttons_down;
    frame.modifiers = state_.modifiers;

    std::bitset<kPointerButtonCount> buttons_changed;
    std::bitset<512> keys_changed;
    bool key_pressed = false;
    while (!pending_.empty()) {
        // The event stays at the front until it is accepted, so each `break` below leaves it whole
        // for the next frame.
        InputEvent& event = pending_.front();
        if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
            const auto index = static_cast<std::size_t>(button->button);
            // A press, release and press of one button spread over three frames. An event that
            // repeats the current state is no change and never splits.
            if (frame.buttons_down[index] != button->pressed) {
                if (buttons_changed[index]) {
                    break;
                }
                buttons_changed[index] = true;
                frame.buttons_down[index] = button->pressed;
            }
            frame.pointer_x = button->x;
            frame.pointer_y = button->y;
            frame.pointer_inside = true;
        } else if (const auto* key = std::get_if<KeyStroke>(&event)) {
            // Compares with the last key event taken; until a press has been taken, modifier
            // changes pass freely.
            if (key_pressed && key->modifiers != frame.modifiers) {
                break;
            }
            key_pressed = key_pressed || key->pressed;
            if (key->scancode >= 0 && key->scancode < 512) {
                const auto index = static_cast<std::size_t>(key->scancode);
                // Autorepeat sends presses for a key already down, so any number of them fit in
                // one frame.
                if (keys_down_[index] != key->pressed) {
                    if (keys_changed[index]) {
                        break;
                    }
                    keys_changed[index] = true;
                    keys_down_[index] = key->pressed;
                }
            }
            frame.modifiers = key->modifiers;
        } else if (const auto* moved = std::get_if<PointerMoved>(&event)) {
            frame.pointer_x = moved->x;
            frame.pointer_y = moved->y;
            frame.pointer_inside = moved->x > -FLT_MAX;
        }
        frame.events.push_back(std::move(event));
        pending_.pop_front();
    }

    state_.pointer_x = frame.pointer_x;
    state_.pointer_y = frame.pointer_y;
    state_.pointer_inside = frame.pointer_inside;
    state_.buttons_down = frame.buttons_down;
    state_.modifiers = frame.modifiers;
    return frame;
}

std::optional<InputEvent> clipboard_event(const KeyStroke& key,
                                          const std::function<std::string()>& clipboard_text) {
    // Shift is not tested, so Ctrl+Shift+C also gives a copy request.
    if (!key.pressed || key.repeat || !key.modifiers.ctrl || key.modifiers.alt) {
        return std::nullopt;
    }
    if (key.keycode == SDLK_c) {
        return CopyRequested{};
    }
    if (key.keycode == SDLK_v) {
        return PasteRequested{clipboard_text()};
    }
    return std::nullopt;
}

} // namespace editor::ui
