// The key map: one chord per bindable action, matched once per frame against
// the keyboard input and shown as chord text in menus and tooltips.
#pragma once

#include "editor/keybinds/key_action.h"
#include "editor/keybinds/key_event.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace editor::keybinds {

// A binding: the modifiers it needs and the key's name as it was set or read
// ("S", "s", "Num5" and "Return" stay as they are; a text that names no key is
// kept too and never fires).
struct KeyChord {
    bool ctrl = false; // Ctrl, or the platform's command modifier
    bool alt = false;
    bool shift = false;
    std::string key;

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// At most one chord per action, in action order. Every key map in use holds
// a chord for each action: label and pressed treat a missing one as a broken
// invariant.
class Keymap {
public:
    // Every action with its default chord (Ctrl+N for "new" ... Alt+Down for
    // "voice_next"). A fresh map on each call.
    static Keymap defaults();

    // The chord of an action, or nullptr.
    const KeyChord* find(KeyAction action) const;
    void set(KeyAction action, KeyChord chord);
    void erase(KeyAction action);
    std::size_t size() const;

    // The chord as text: "Ctrl", "Alt" and "Shift" as set, then the key text
    // as stored, joined with "+" ("Ctrl+Shift+S", "Alt+Up", "Ctrl+").
    std::string label(KeyAction action) const;

    // Whether the action's chord was pressed in this frame: a key-down event
    // (repeats count) of its key, with the modifiers at the end of the frame
    // matching the chord, or else the modifiers recorded with such an event.
    // Reads only; allocates nothing.
    bool pressed(KeyAction action, const KeyInput& input) const;

    friend bool operator==(const Keymap&, const Keymap&) = default;

private:
    const KeyChord& chord_of(KeyAction action) const;

    std::array<std::optional<KeyChord>, kKeyActionCount> chords_{};
};

// Gives every action the map lacks its default chord; chords present stay as
// they are, even where two actions share one.
void complete_keymap(Keymap& keymap);

} // namespace editor::keybinds
