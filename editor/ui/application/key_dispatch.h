// The key bindings of one frame: which of the 49 key actions the user's key
// map saw pressed, the few gestures that work whatever the map says (redo
// on Ctrl+Shift+Z, a bare Backspace deleting, copy and paste from the
// platform's clipboard gestures and from the release of C or V with Ctrl,
// the arrow keys transposing), and the editor commands they run, in one
// fixed order. Nothing is kept between frames.
#pragma once

#include "editor/keybinds/key_action.h"
#include "editor/keybinds/keymap.h"
#include "editor/ui/application/velmora_app.h"

#include <array>
#include <cstdint>

namespace editor::ui {

struct KeyGestures {
    // Indexed by the action's position in the key map's order.
    std::array<bool, keybinds::kKeyActionCount> pressed{};
    bool redo = false;  // Ctrl (or command) + Shift + Z
    bool erase = false; // Backspace with no modifier held
    bool copy = false;  // the copy chord, a copy event, or C released with Ctrl
    bool paste = false; // the same for paste, with V
    int transpose = 0;  // 0, +-1 or +-12 semitones

    bool has(keybinds::KeyAction action) const { return pressed[keybinds::index_of(action)]; }
};

// The pressed set and the fixed gestures of a frame's input. Built whether or
// not the keyboard belongs to something else.
KeyGestures read_key_gestures(const keybinds::Keymap& keymap, const FrameInput& input);

// Whether the keyboard belongs to something other than the key bindings: a
// focused text field, the unsaved-changes question, the inline lyric editor
// or the phoneme editor, the settings, voice-model, about or licence
// window, or the import dialog.
bool key_bindings_blocked(const VelmoraApp& app, bool text_field_focused);

// The roll's horizontal zoom after one zoom step by `factor`: the zoom is
// held to 0.04 .. 4.0, and the time `half_content_width` - 60 points into the
// view stays in place. An unchanged zoom leaves the scroll alone.
struct RollZoom {
    float zoom = 0;
    float scroll_x = 0;
};
RollZoom zoom_step(RollZoom current, float factor, float content_width);
// One zoom step of the application's piano roll.
void apply_roll_zoom_step(VelmoraApp& app, float factor, float content_width);

// "Moved {} note{} by {:+} semitone{}".
std::string transpose_status(std::size_t notes, int step);

// Runs the frame's actions in dispatch order. While `blocked`, only the
// debug toggle runs. `content_width` is the width of the window's content
// area, for the zoom steps.
void dispatch_key_actions(VelmoraApp& app, const KeyGestures& keys, bool blocked, float content_width,
                          ViewportCommands& commands);

// The frame's key step: reads the input, asks the toolkit whether a text
// field has the keyboard, and dispatches.
void dispatch_key_bindings(VelmoraApp& app, const FrameInput& input, ViewportCommands& commands);

} // namespace editor::ui
