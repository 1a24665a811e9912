/*
 * Turns one frame of input into editor commands in three steps. The key map, the frame's events
 * and its modifiers are first boiled down to a set of flags and a transpose step. Then the
 * application's state decides whether the keyboard is taken, and last the flags are run as a fixed
 * series of tests against the application. Commands that change notes save the old document for
 * undo before editing, then report the edit. Since the tests run one after another on the same
 * application object, an earlier command's changes are seen by the later ones in that frame.
 */
#include "editor/ui/application/key_dispatch.h"

#include "editor/ui/piano_roll/interaction_geometry.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

namespace editor::ui {

namespace {

using keybinds::KeyAction;
using keybinds::LogicalKey;

bool command_modifier_held(const keybinds::KeyModifiers& m) {
    return m.ctrl || m.command;
}

bool any_modifier_held(const keybinds::KeyModifiers& m) {
    return m.alt || m.ctrl || m.shift || m.mac_cmd || m.command;
}

// Null for an event that is not a key stroke and for a stroke without a named key, so callers may
// dereference stroke->key once the result is non-null.
const KeyStroke* named_key_stroke(const InputEvent& event) {
    const auto* stroke = std::get_if<KeyStroke>(&event);
    return stroke != nullptr && stroke->key ? stroke : nullptr;
}

// Looks at the key alone; callers that care about modifiers test them separately.
bool frame_has_key_press(const FrameInput& input, LogicalKey key) {
    return std::any_of(input.events.begin(), input.events.end(), [key](const InputEvent& event) {
        const KeyStroke* stroke = named_key_stroke(event);
        return stroke != nullptr && stroke->pressed && *stroke->key == key;
    });
}

// A release of `key` whose own modifiers hold Ctrl or command.
bool has_command_release(const FrameInput& input, LogicalKey key) {
    return std::any_of(input.events.begin(), input.events.end(), [key](const InputEvent& event) {
        const KeyStroke* stroke = named_key_stroke(event);
        return stroke != nullptr && !stroke->pressed && *stroke->key == key &&
               command_modifier_held(stroke->modifiers);
    });
}

template <typename Event> bool frame_has_event(const FrameInput& input) {
    return std::any_of(input.events.begin(), input.events.end(),
                       [](const InputEvent& event) { return std::holds_alternative<Event>(event); });
}

// The arrow keys' transpose: the last plain arrow press decides, with its own
// shift; failing one, any arrow press with the frame's modifiers.
int transpose_step(const FrameInput& input) {
    // Walks backwards so that the newest press wins: Up then Down in one frame gives -1, not 0.
    for (auto it = input.events.rbegin(); it != input.events.rend(); ++it) {
        const KeyStroke* stroke = named_key_stroke(*it);
        if (stroke == nullptr || !stroke->pressed ||
            (*stroke->key != LogicalKey::ArrowUp && *stroke->key != LogicalKey::ArrowDown)) {
            continue;
        }
        const keybinds::KeyModifiers& m = stroke->modifiers;
        if (m.ctrl || m.command || m.alt) {
            // A press with Ctrl, command or Alt is not a transpose, but an earlier plain press in
            // the same frame may still be.
            continue;
        }
        const int step = *stroke->key == LogicalKey::ArrowUp ? 1 : -1;
        return m.shift ? step * 12 : step;
    }
    // Reached when no arrow press was plain by its own modifiers. Such a press still counts if the
    // frame's modifiers hold none of Ctrl, command and Alt; here Up wins over Down whatever their
    // order.
    const keybinds::KeyModifiers& m = input.modifiers;
    if (m.ctrl || m.command || m.alt) {
        return 0;
    }
    int step = 0;
    if (frame_has_key_press(input, LogicalKey::ArrowUp)) {
        step = 1;
    } else if (frame_has_key_press(input, LogicalKey::ArrowDown)) {
        step = -1;
    }
    return m.shift ? step * 12 : step;
}

// Moves each selected note by `step`, held to 36..96: a note at 90 moved by +12 stops at 96, and
// moving it back by -12 gives 84, so only undo restores it.
void transpose_selection(VelmoraApp& app, int step) {
    // Taken before edit_document, so the snapshot keeps the old pitches. It becomes an undo entry
    // only if some note really moved.
    const DocumentSnapshot before = app.document;
    score::ScoreDocument& document = app.edit_document();
    bool changed = false;
    for (const score::NoteId id : app.selection) { // ascending ids
        for (score::Note& note : document.notes) {
            if (note.id != id) {
                continue;
            }
            const int pitch = std::clamp(static_cast<int>(note.midi) + step, 36, 96);
            if (pitch != note.midi) {
                note.midi = static_cast<std::uint8_t>(pitch);
                changed = true;
            }
        }
    }
    // With every selected note already at the limit there is no undo entry, no edit report and no
    // status change.
    if (!changed) {
        return;
    }
    app.undo.push(before);
    app.document_edited(DocumentEdit::Score);
    app.status = transpose_status(app.selection.size(), step);
}

void delete_selection(VelmoraApp& app) {
    // The undo entry must be taken before the notes go, and the selection is cleared last because
    // remove_notes reads it.
    app.undo.push(app.document);
    app.edit_document().remove_notes(app.selection);
    app.document_edited(DocumentEdit::Score);
    app.roll.note_order_dirty = true;
    app.selection.clear();
}

void slur_selected(VelmoraApp& app) {
    app.undo.push(app.document);
    const std::vector<score::NoteId> ids(app.selection.begin(), app.selection.end());
    app.edit_document().slur_selection(ids);
    app.document_edited(DocumentEdit::Score);
    app.status = fmt::format("Slurred {} notes", ids.size());
}

// Replaces the selection rather than adding to it, so notes of other channels drop out. The
// document is untouched and needs no undo entry.
void select_all_on_active(VelmoraApp& app) {
    app.selection.clear();
    for (const score::Note& note : app.document->notes) {
        if (note.channel == app.document->active_channel) {
            app.selection.insert(note.id);
        }
    }
    app.status = fmt::format("Selected {} notes", app.selection.size());
}

// With unsaved changes the action is only parked in pending_confirm, which also makes
// key_bindings_blocked true until it is emptied.
void ask_or_run(VelmoraApp& app, ViewportCommands& commands, AppAction action) {
    if (app.dirty()) {
        app.pending_confirm = action;
    } else {
        app.run_action(commands, action);
    }
}

} // namespace

KeyGestures read_key_gestures(const keybinds::Keymap& keymap, const FrameInput& input) {
    KeyGestures keys;
    const std::vector<keybinds::KeyEvent> events = key_events(input);
    const keybinds::KeyInput key_input{events, input.modifiers};
    for (const KeyAction action : keybinds::kAllKeyActions) {
        keys.pressed[keybinds::index_of(action)] = keymap.pressed(action, key_input);
    }
    const keybinds::KeyModifiers& m = input.modifiers;
    // Redo and erase test the frame's modifiers, not those stored with the key stroke, unlike the
    // release test for copy and paste.
    keys.redo = command_modifier_held(m) && m.shift && frame_has_key_press(input, LogicalKey::Z);
    keys.erase = frame_has_key_press(input, LogicalKey::Backspace) && !any_modifier_held(m);
    // The sources are joined into one flag, so a chord and a copy event arriving in the same frame
    // copy once.
    keys.copy = keys.has(KeyAction::Copy) || frame_has_event<CopyRequested>(input) ||
                has_command_release(input, LogicalKey::C);
    keys.paste = keys.has(KeyAction::Paste) || frame_has_event<PasteRequested>(input) ||
                 has_command_release(input, LogicalKey::V);
    keys.transpose = transpose_step(input);
    return keys;
}

bool key_bindings_blocked(const VelmoraApp& app, bool text_field_focused) {
    return text_field_focused || app.pending_confirm.has_value() || app.inspector.blocks_key_bindings() ||
           app.settings_open || app.models_open || app.about_open || app.licenses_open ||
           app.import_dialog.has_value();
}

RollZoom zoom_step(RollZoom current, float factor, float content_width) {
    const float z = current.zoom;
    const float next = std::clamp(z * factor, 0.04f, 4.0f);
    // At a limit the clamp gives back the same zoom, and returning early keeps the scroll exactly
    // as it was.
    if (std::fabs(next - z) < 1.1920929e-7f) {
        return current;
    }
    // The anchor's distance into the view. With width 1000, d is 440; from zoom 1, scroll 100 and
    // factor 1.25 the new scroll is 540 * 1.25 - 440 = 235, and (235 + 440) / 1.25 is 540 again.
    // Near the start the scroll stops at 0 and the anchor shifts instead.
    const float d = content_width / 2 - 60;
    return RollZoom{next, std::max(0.0f, (current.scroll_x + d) / z * next - d)};
}

void apply_roll_zoom_step(VelmoraApp& app, float factor, float content_width) {
    const RollZoom next = zoom_step(RollZoom{app.roll.zoom, app.roll.scroll_x}, factor, content_width);
    app.roll.zoom = next.zoom;
    app.roll.scroll_x = next.scroll_x;
}

std::string transpose_status(std::size_t notes, int step) {
    // One note by -1 reads "Moved 1 note by -1 semitone"; three by 12 read "Moved 3 notes by +12
    // semitones".
    return fmt::format("Moved {} note{} by {:+} semitone{}", notes, notes == 1 ? "" : "s", step,
                       step == 1 || step == -1 ? "" : "s");
}

void dispatch_key_actions(VelmoraApp& app, const KeyGestures& keys, bool blocked, float content_width,
                          ViewportCommands& commands) {
    // 1.-2. The developer tools answer even a busy keyboard.
    if (keys.has(KeyAction::DebugToggle)) {
        app.dev_tools_open = !app.dev_tools_open;
        app.status = app.dev_tools_open ? "Debug mode ON - F12 to hide" : "Debug mode OFF";
    }
    if (blocked) {
        return;
    }
    // 3.-5. Clipboard and transpose.
    if (keys.copy) {
        app.copy_selected_notes();
    }
    if (keys.paste) {
        if (app.mode != EditorMode::Plan) {
            app.status = "Switch to Plan mode to paste notes";
        } else {
            app.begin_paste();
        }
    }
    if (keys.transpose != 0 && !app.selection.empty() && app.mode == EditorMode::Plan && !app.paste_preview) {
        transpose_selection(app, keys.transpose);
    }
    // 6.-8. Playback.
    if (keys.has(KeyAction::PlayPause)) {
        app.toggle_playback(commands);
    }
    if (keys.has(KeyAction::SeekStart)) {
        app.seek_playhead(0);
    }
    if (keys.has(KeyAction::SeekEnd)) {
        app.seek_playhead(seek_limit(*app.document, app.note_counts().last_end_tick));
    }
    // 9.-13. Editing.
    if (keys.has(KeyAction::Delete) || keys.erase) {
        delete_selection(app);
    }
    // Redo is tested first, so a frame that raises both flags redoes and does not undo as well.
    if (keys.has(KeyAction::Redo) || keys.redo) {
        app.do_redo();
    } else if (keys.has(KeyAction::Undo)) {
        app.do_undo();
    }
    if (keys.has(KeyAction::SelectAll)) {
        select_all_on_active(app);
    }
    if (keys.has(KeyAction::ClearSelection)) {
        // During a paste preview this only cancels the preview; the selection survives until the
        // key is pressed again.
        if (app.paste_preview) {
            app.paste_preview.reset();
            app.status = "Paste cancelled";
        } else {
            app.selection.clear();
        }
    }
    if (keys.has(KeyAction::SlurSelection) && !app.selection.empty()) {
        slur_selected(app);
    }
    // 14.-17. Modes and tools.
    if (keys.has(KeyAction::ModePlan)) {
        app.mode = EditorMode::Plan;
    }
    if (keys.has(KeyAction::ModeTiming) && app.mode != EditorMode::Timing) {
        app.set_mode(EditorMode::Timing);
    }
    if (keys.has(KeyAction::ModePitch)) {
        app.set_mode(EditorMode::Pitch);
    }
    // Tested after the mode keys, so a tool key works in the same frame that switches to Plan
    // mode.
    if (app.mode == EditorMode::Plan) {
        constexpr std::array<std::pair<KeyAction, EditTool>, 5> kTools = {{
            {KeyAction::ToolPointer, EditTool::Pointer},
            {KeyAction::ToolPencil, EditTool::Pencil},
            {KeyAction::ToolEraser, EditTool::Eraser},
            {KeyAction::ToolSplit, EditTool::SplitJoin},
            {KeyAction::ToolSlur, EditTool::Slur},
        }};
        for (const auto& [action, tool] : kTools) {
            if (keys.has(action)) {
                app.tool = tool;
            }
        }
    }
    // 18.-19. Zoom.
    if (keys.has(KeyAction::ZoomIn)) {
        // The two factors are inverses (1.25 * 0.8 = 1), so zooming in and then out returns to the
        // same zoom unless a limit was hit.
        apply_roll_zoom_step(app, 1.25f, content_width);
    }
    if (keys.has(KeyAction::ZoomOut)) {
        apply_roll_zoom_step(app, 0.8f, content_width);
    }
    if (keys.has(KeyAction::ZoomReset)) {
        app.roll.scroll_x = 0;
        app.roll.zoom = 0.35f;
        app.roll.layout_initialized = false;
    }
    // 20.-24. View flags and windows.
    if (keys.has(KeyAction::ToggleAllVoices)) {
        app.show_all_voices = !app.show_all_voices;
        app.status = app.show_all_voices ? "Show all voices ON" : "Show all voices OFF";
    }
    if (keys.has(KeyAction::ToggleWarnings)) {
        app.show_warnings = !app.show_warnings;
    }
    if (keys.has(KeyAction::ToggleVoiceMixer)) {
        app.mixer_expanded = !app.mixer_expanded;
    }
    if (keys.has(KeyAction::Settings)) {
        app.settings_open = true;
    }
    if (keys.has(KeyAction::Casts)) {
        app.models_open = true;
    }
    // 25.-32. Project commands.
    if (keys.has(KeyAction::New)) {
        ask_or_run(app, commands, AppAction::NewProject);
    }
    if (keys.has(KeyAction::Open)) {
        ask_or_run(app, commands, AppAction::OpenProject);
    }
    if (keys.has(KeyAction::SaveAs)) {
        app.save_project(true);
    } else if (keys.has(KeyAction::Save)) {
        app.save_project(false);
    }
    if (keys.has(KeyAction::ImportScore)) {
        app.submit_io(workers::job::ChooseScore{}, "Importing MIDI...");
    }
    if (keys.has(KeyAction::ExportLabels)) {
        app.export_labels();
    }
    if (keys.has(KeyAction::ExportStems)) {
        app.export_all_stems();
    }
    if (keys.has(KeyAction::Bake)) {
        app.render_mix();
    }
    if (keys.has(KeyAction::Quit)) {
        ask_or_run(app, commands, AppAction::Quit);
    }
    // 33.-35. Voices.
    constexpr std::array<KeyAction, 10> kVoices = {
        KeyAction::Voice1, KeyAction::Voice2, KeyAction::Voice3, KeyAction::Voice4, KeyAction::Voice5,
        KeyAction::Voice6, KeyAction::Voice7, KeyAction::Voice8, KeyAction::Voice9, KeyAction::Voice10,
    };
    // The position in the table is the channel: Voice1 selects channel 0 and Voice10 channel 9.
    for (std::size_t i = 0; i < kVoices.size(); ++i) {
        if (keys.has(kVoices[i])) {
            app.set_active_voice(score::MidiChannel(static_cast<std::uint8_t>(i)));
        }
    }
    if (keys.has(KeyAction::VoicePrev)) {
        const std::uint8_t active = app.document->active_channel.value;
        // Stops at 0 instead of wrapping to 255; a channel above 16 lands on 15.
        const std::uint8_t prev = active == 0 ? 0 : static_cast<std::uint8_t>(active - 1);
        app.set_active_voice(score::MidiChannel(std::min<std::uint8_t>(prev, 15)));
    }
    if (keys.has(KeyAction::VoiceNext)) {
        const std::uint8_t active = app.document->active_channel.value;
        // Stops at the last channel: from 15 the sum 16 is cut back to 15, and 255 is kept from
        // wrapping to 0.
        const std::uint8_t next = active == 255 ? 255 : static_cast<std::uint8_t>(active + 1);
        app.set_active_voice(score::MidiChannel(std::min<std::uint8_t>(next, 15)));
    }
}

void dispatch_key_bindings(VelmoraApp& app, const FrameInput& input, ViewportCommands& commands) {
    const KeyGestures keys = read_key_gestures(app.settings.keybinds, input);
    // Decided once before any action runs, so a window opened by one key does not hold back the
    // other keys of this frame.
    const bool blocked = key_bindings_blocked(app, ImGui::GetIO().WantTextInput);
    dispatch_key_actions(app, keys, blocked, input.display_width, commands);
}

} // namespace editor::ui
