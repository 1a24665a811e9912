// The window's close request and the unsaved-changes question, hosted by the
// frame: a close with unsaved edits is held back and turned into a pending
// Quit; the modal "velmora_unsaved_guard" asks about the pending action and
// its answer saves, discards and runs the action, or cancels.
//
// The decisions are pure functions over the guard's two fields (the pending
// action and whether a save started from the question is under way); the
// host applies them to the application and draws the modal.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "editor/ui/shell/unsaved/unsaved_dialog.h"

#include <optional>

namespace editor::ui {

struct UnsavedGuard {
    std::optional<AppAction> pending;
    bool saving = false; // a save from the question is under way

    friend bool operator==(const UnsavedGuard&, const UnsavedGuard&) = default;
};

// What the window's close request leaves: the guard and whether the close
// is held back.
struct GuardCloseStep {
    UnsavedGuard guard;
    bool cancel_close = false;
};

// A close request from the window manager. Without unsaved edits, or with
// Quit already pending (asked twice), the window closes. With unsaved edits
// the close is held back and Quit becomes the pending action, also when
// another action (New, Open, ...) was waiting for its answer: closing then
// must not throw the edits away unasked.
GuardCloseStep guard_close_request(const UnsavedGuard& guard, bool dirty);

// What an answer to the question sets off.
struct GuardAnswerStep {
    UnsavedGuard guard;
    bool save = false;                        // save the project, without save-as
    std::optional<AppAction> discard_and_run; // drop the edits, then run this
};

// Save: the save starts and the action stays pending (the save's result
// runs it). Discard: the action leaves the guard and runs with the edits
// dropped. Cancel: the guard is emptied. No answer, or one that does not
// fit (Save or Discard while a save is under way), changes nothing.
GuardAnswerStep guard_answer(const UnsavedGuard& guard, std::optional<UnsavedChoice> answer);

// Whether this frame's input holds a close request from the window manager.
bool close_requested(const FrameInput& input);

// Step 10 of the frame: the close request, then the modal while an action
// is pending, and its answer carried out. Escape is taken from the rest of
// the frame while the modal is up.
void host_unsaved_guard(VelmoraApp& app, const FrameInput& input, ViewportCommands& commands);

// The close request's half of the step, without drawing.
void apply_close_request(VelmoraApp& app, ViewportCommands& commands);

// The answer's half of the step, without drawing.
void apply_guard_answer(VelmoraApp& app, ViewportCommands& commands, std::optional<UnsavedChoice> answer);

} // namespace editor::ui
