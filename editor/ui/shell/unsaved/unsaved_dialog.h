// The unsaved-changes guard: the modal that asks before an action throws
// away unsaved edits (new, open, quit) or needs the project saved first
// (import a reference track, compact the project cache). It only answers;
// the frame carries the answer out.
//
// The texts per action and the answer rules are pure functions, usable
// without a window; show_unsaved_dialog draws them and collects the clicks.
#pragma once

#include "editor/settings/settings_enums.h"

#include <cstdint>
#include <optional>
#include <string>

namespace editor::ui {

// The actions that may wait for the unsaved-changes question.
enum class AppAction : std::uint8_t { ImportReference, CompactProject, NewProject, OpenProject, Quit };

enum class UnsavedChoice : std::uint8_t { Save, Discard, Cancel };

// The modal's texts for one pending action, in the UI language.
struct UnsavedDialogTexts {
    std::string title;
    std::string body;
    std::optional<std::string> discard; // none for actions that need a saved project
    std::string save;
    std::string cancel;
    std::string saving;
};
UnsavedDialogTexts unsaved_dialog_texts(settings::UiLanguage language, AppAction action);

// What happened in the modal in one frame.
struct UnsavedClicks {
    bool save = false;
    bool discard = false;
    bool cancel = false;
    bool escape = false;   // Escape while this is the topmost popup
    bool backdrop = false; // a click outside the modal
};

// The answer: the button clicked (Save and Discard not while saving, their
// group being disabled then); else Escape or a backdrop click cancel, but
// only while no save is in flight.
std::optional<UnsavedChoice> unsaved_answer(const UnsavedClicks& clicks, bool saving);

// Draws the modal "velmora_unsaved_guard" for one frame; call it every frame
// while an action is pending. The button pressed (or the gesture's Cancel).
std::optional<UnsavedChoice> show_unsaved_dialog(settings::UiLanguage language, AppAction pending,
                                                 bool save_then_continue);

} // namespace editor::ui
