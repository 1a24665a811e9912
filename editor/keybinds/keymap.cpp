/*
 * Holds the default key bindings, the map from action to chord and the test whether a chord was
 * pressed in a frame. Chords sit in an array indexed by the action's position, and the default
 * table has the same order. find may return nullptr, but label and pressed go through chord_of,
 * which panics on a gap, so a map with actions missing has to pass through complete_keymap first.
 * The key name is resolved only when pressed asks for it, so set stores an unknown name without
 * complaint.
 */
#include "editor/keybinds/keymap.h"

#include "editor/diagnostics/panic.h"
#include "editor/keybinds/logical_key.h"

#include <utility>

namespace editor::keybinds {
namespace {

struct DefaultChord {
    bool ctrl;
    bool alt;
    bool shift;
    const char* key;
};

// The presets have no key yet. A row of the default table must go through with, because
// default_chord builds a std::string from the key and a null pointer is not allowed there.
constexpr DefaultChord kCtrl = {true, false, false, nullptr};

// Takes the preset by value, so the shared constant stays as it is.
constexpr DefaultChord with(DefaultChord modifiers, const char* key) {
    modifiers.key = key;
    return modifiers;
}

constexpr DefaultChord kNone = {false, false, false, nullptr};
constexpr DefaultChord kCtrlShift = {true, false, true, nullptr};
constexpr DefaultChord kAlt = {false, true, false, nullptr};

// In action order.
constexpr std::array<DefaultChord, kKeyActionCount> kDefaults = {
    with(kCtrl, "N"),      // new
    with(kCtrl, "O"),      // open
    with(kCtrl, "S"),      // save
    with(kCtrlShift, "S"), // save_as
    with(kCtrl, "I"),      // import_score
    with(kCtrl, "E"),      // export_labels
    with(kCtrlShift, "E"), // export_stems
    with(kCtrl, "Enter"),  // bake
    with(kCtrl, "Q"),      // quit
    with(kCtrl, "Z"),      // undo
    with(kCtrl, "Y"),      // redo
    with(kCtrl, "A"),      // select_all
    with(kNone, "Esc"),    // clear_selection
    with(kCtrl, "C"),      // copy
    with(kCtrl, "V"),      // paste
    with(kNone, "Delete"), // delete
    with(kCtrl, "L"),      // slur_selection
    with(kNone, "Space"),  // play_pause
    with(kNone, "Home"),   // seek_start
    with(kNone, "End"),    // seek_end
    with(kNone, "1"),      // mode_plan
    with(kNone, "2"),      // mode_timing
    with(kNone, "3"),      // mode_pitch
    with(kNone, "V"),      // tool_pointer
    with(kNone, "B"),      // tool_pencil
    with(kNone, "E"),      // tool_eraser
    with(kNone, "X"),      // tool_split
    with(kNone, "S"),      // tool_slur
    with(kCtrl, "="),      // zoom_in
    with(kCtrl, "-"),      // zoom_out
    with(kCtrl, "0"),      // zoom_reset
    with(kCtrlShift, "A"), // toggle_all_voices
    with(kCtrlShift, "W"), // toggle_warnings
    with(kCtrlShift, "M"), // toggle_voice_mixer
    with(kCtrl, ","),      // settings
    with(kCtrl, "M"),      // casts
    with(kNone, "F12"),    // debug_toggle
    with(kAlt, "1"),       // voice1
    with(kAlt, "2"),       // voice2
    with(kAlt, "3"),       // voice3
    with(kAlt, "4"),       // voice4
    with(kAlt, "5"),       // voice5
    with(kAlt, "6"),       // voice6
    with(kAlt, "7"),       // voice7
    with(kAlt, "8"),       // voice8
    with(kAlt, "9"),       // voice9
    with(kAlt, "0"),       // voice10
    with(kAlt, "Up"),      // voice_prev
    with(kAlt, "Down"),    // voice_next
};

KeyChord default_chord(std::size_t index) {
    const DefaultChord& d = kDefaults[index];
    return KeyChord{.ctrl = d.ctrl, .alt = d.alt, .shift = d.shift, .key = d.key};
}

// The modifiers must agree exactly, so holding Ctrl+Shift does not match a chord that asks for
// Ctrl alone. ctrl and command count as one, and mac_cmd is not consulted.
bool matches(const KeyChord& chord, const KeyModifiers& modifiers) {
    return chord.ctrl == (modifiers.ctrl || modifiers.command) && chord.alt == modifiers.alt &&
           chord.shift == modifiers.shift;
}

} // namespace

Keymap Keymap::defaults() {
    Keymap keymap;
    for (std::size_t i = 0; i < kKeyActionCount; ++i) {
        keymap.chords_[i] = default_chord(i);
    }
    return keymap;
}

const KeyChord* Keymap::find(KeyAction action) const {
    const auto& chord = chords_[index_of(action)];
    return chord ? &*chord : nullptr;
}

void Keymap::set(KeyAction action, KeyChord chord) {
    chords_[index_of(action)] = std::move(chord);
}

void Keymap::erase(KeyAction action) {
    chords_[index_of(action)].reset();
}

std::size_t Keymap::size() const {
    std::size_t count = 0;
    for (const auto& chord : chords_) {
        count += chord ? 1 : 0;
    }
    return count;
}

const KeyChord& Keymap::chord_of(KeyAction action) const {
    const KeyChord* chord = find(action);
    if (chord == nullptr) {
        // The dereference below relies on panic not returning.
        diagnostics::panic("keymap normalized for every action");
    }
    return *chord;
}

std::string Keymap::label(KeyAction action) const {
    const KeyChord& chord = chord_of(action);
    std::string text;
    if (chord.ctrl) {
        text += "Ctrl+";
    }
    if (chord.alt) {
        text += "Alt+";
    }
    if (chord.shift) {
        text += "Shift+";
    }
    text += chord.key;
    return text;
}

bool Keymap::pressed(KeyAction action, const KeyInput& input) const {
    const KeyChord& chord = chord_of(action);
    // A name that belongs to no key makes the chord silent rather than an error.
    const std::optional<LogicalKey> key = key_from_name(chord.key);
    if (!key) {
        return false;
    }
    bool went_down = false;
    for (const KeyEvent& event : input.events) {
        if (event.pressed && event.key == *key) {
            went_down = true;
            break;
        }
    }
    if (!went_down) {
        return false;
    }
    // The state at the end of the frame is tried first, so Ctrl counts even if it went down after
    // the key within the same frame.
    if (matches(chord, input.modifiers)) {
        return true;
    }
    // The modifiers may have been released before the end of the frame: look
    // at those held when the key went down.
    for (const KeyEvent& event : input.events) {
        // Key and modifiers must match in one and the same event here. If Ctrl+S is pressed and
        // released within one frame, the S event still carries ctrl and the chord fires.
        if (event.pressed && event.key == *key && matches(chord, event.modifiers)) {
            return true;
        }
    }
    return false;
}

void complete_keymap(Keymap& keymap) {
    for (std::size_t i = 0; i < kKeyActionCount; ++i) {
        // Position and action agree because kAllKeyActions[i] has the value i, so default_chord(i)
        // is this action's own default.
        const KeyAction action = kAllKeyActions[i];
        if (keymap.find(action) == nullptr) {
            keymap.set(action, default_chord(i));
        }
    }
}

} // namespace editor::keybinds
