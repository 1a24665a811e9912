// Turning SDL2 keyboard events into the editor's logical keys and modifiers.
// The types are SDL's own (SDL_Keycode, SDL_Keymod) in their integer widths,
// so that including this header does not bring in SDL's.
#pragma once

#include "editor/keybinds/key_event.h"
#include "editor/keybinds/logical_key.h"

#include <cstdint>
#include <optional>

namespace editor::ui {

// The logical key of an SDL keycode, or nothing for a key the editor does not
// tell apart (modifier keys, media keys, ...). The keypad's digits, Enter,
// plus, minus, period, comma and equals are the same logical keys as the main
// keyboard's. SDL2 has no keycodes beyond F24: F25 to F35 never arrive.
std::optional<keybinds::LogicalKey> key_from_sdl(std::int32_t keycode);

// The modifiers of an SDL key state (SDL_GetModState, or an event's keysym.mod).
// On Linux the command modifier is Ctrl itself.
keybinds::KeyModifiers modifiers_from_sdl(std::uint16_t mod);

} // namespace editor::ui
