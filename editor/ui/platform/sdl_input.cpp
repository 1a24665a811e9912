/*
 * Translates SDL events into the editor's input events and queues them on an InputBatcher in the
 * order they arrive. Keys go through key_from_sdl and modifiers_from_sdl, then through
 * clipboard_event, which may add a copy or paste request. Event kinds without a case are dropped.
 */
#include "editor/ui/platform/sdl_input.h"

#include "editor/ui/platform/key_from_sdl.h"

#include <SDL.h>

#include <cfloat>

namespace editor::ui {

namespace {

// Buttons beyond these five give nothing, and the caller then drops the event.
std::optional<PointerButton> button_of(std::uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
        return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
        return PointerButton::Middle;
    case SDL_BUTTON_X1:
        return PointerButton::Extra1;
    case SDL_BUTTON_X2:
        return PointerButton::Extra2;
    default:
        return std::nullopt;
    }
}

std::string clipboard_text() {
    // SDL allocates this text and the caller must release it with SDL_free, hence the copy first.
    // A null result becomes an empty string.
    char* text = SDL_GetClipboardText();
    std::string copy = text != nullptr ? text : "";
    SDL_free(text);
    return copy;
}

} // namespace

void push_sdl_event(const SDL_Event& event, InputBatcher& batch) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
        batch.push(PointerMoved{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (auto button = button_of(event.button.button)) {
            batch.push(PointerButtonEvent{*button, event.type == SDL_MOUSEBUTTONDOWN, event.button.clicks,
                                          static_cast<float>(event.button.x),
                                          static_cast<float>(event.button.y)});
        }
        break;
    case SDL_MOUSEWHEEL: {
        // Undoes the reversal SDL reports for flipped (natural) scrolling: a flipped preciseY of 1
        // is queued as -1.
        const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        // SDL counts scrolling right as positive, ImGui's horizontal wheel scrolling left, so x is
        // negated: a preciseX of 2 gives -2, or 2 when flipped.
        batch.push(WheelScrolled{-event.wheel.preciseX * flip, event.wheel.preciseY * flip});
        break;
    }
    case SDL_TEXTINPUT:
        batch.push(TextEntered{event.text.text});
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        KeyStroke key{key_from_sdl(event.key.keysym.sym),
                      event.key.keysym.sym,
                      event.key.keysym.scancode,
                      event.type == SDL_KEYDOWN,
                      event.key.repeat != 0,
                      modifiers_from_sdl(event.key.keysym.mod)};
        // For Ctrl+V the clipboard is read here, as the event arrives, so the paste carries that
        // text even if its frame comes later. The keystroke is queued ahead of the request.
        std::optional<InputEvent> clipboard = clipboard_event(key, clipboard_text);
        batch.push(key);
        if (clipboard) {
            batch.push(std::move(*clipboard));
        }
        break;
    }
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            // Leaving the window is sent as a move to -FLT_MAX, which next_frame turns into
            // pointer_inside being false.
            batch.push(PointerMoved{-FLT_MAX, -FLT_MAX});
        }
        break;
    // The window's close button (SDL follows the close of its only window
    // with a quit event) or a termination signal.
    case SDL_QUIT:
        batch.push(CloseRequested{});
        break;
    default:
        break;
    }
}

} // namespace editor::ui
