// One frame's keyboard input as the key map reads it: the key events of the
// frame in order, each with the modifiers held when it happened, and the
// modifiers held at the end of the frame's input.
#pragma once

#include "editor/keybinds/logical_key.h"

#include <span>

namespace editor::keybinds {

struct KeyModifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false; // the Command key of a Mac; never set on Linux
    bool command = false; // the platform's command modifier: Ctrl on Linux

    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

struct KeyEvent {
    LogicalKey key = LogicalKey::Escape;
    bool pressed = false; // went down (or repeated while held); false: released
    bool repeat = false;  // a key-repeat of a held key (pressed is set too)
    KeyModifiers modifiers;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct KeyInput {
    std::span<const KeyEvent> events;
    KeyModifiers modifiers; // at the end of the frame's input
};

} // namespace editor::keybinds
