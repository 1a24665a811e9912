// The key-binding editor: the 49 actions in groups with their chords, the
// capture of a new chord for one action from the next named key press, and
// resets to the default chords.
#pragma once

#include "editor/keybinds/key_event.h"
#include "editor/keybinds/keymap.h"
#include "editor/settings/settings_enums.h"

#include <optional>
#include <span>
#include <string>

namespace editor::ui {

// What a frame's key events do to an awaited capture: nothing (no named key
// was pressed), cancel it (Esc, whatever the modifiers), or bind the chord of
// the newest named press.
struct ChordCapture {
    enum class Outcome : std::uint8_t { Waiting, Cancelled, Bound };
    Outcome outcome = Outcome::Waiting;
    keybinds::KeyChord chord;
};
ChordCapture capture_chord(std::span<const keybinds::KeyEvent> events);

// The action's row label: "keybind-action-" and its identifier with hyphens
// ("keybind-action-save-as", "keybind-action-voice-1").
std::string keybind_action_label_id(keybinds::KeyAction action);
// The message id of the action's group heading ("keybind-group-file" ...).
std::string_view keybind_group_id(keybinds::KeyAction action);

// The action awaiting a chord, kept per toolkit context under
// "velmora_keybind_listen".
std::optional<keybinds::KeyAction> awaited_key_action();

// One frame of the page; `events` are the frame's key events.
void show_keybind_editor(settings::UiLanguage language, keybinds::Keymap& keymap,
                         std::span<const keybinds::KeyEvent> events);

} // namespace editor::ui
