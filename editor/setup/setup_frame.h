// One frame of the first-run wizard applied to its state: the clicks and
// edits the drawing collected, checked against the view the frame showed
// (a click on a disabled control does nothing), become the state's changes
// and at most one action.
//
//   SetupClicks clicks;                         // filled while drawing `view`
//   SetupFrameResult done = reduce_setup_frame(state, view, clicks);
//   if (done.later) show_setup = false;
#pragma once

#include "editor/setup/setup_state.h"
#include "editor/setup/setup_view.h"

#include <cstddef>
#include <optional>

namespace editor::setup {

struct SetupClicks {
    bool back = false;                           // the left button: "setup-later" on the first page
    bool forward = false;                        // the right button
    std::optional<bool> eula_accepted{};         // the agreement box, when clicked
    std::optional<std::size_t> runtime_choice{}; // a row of the build chooser
    bool download_runtime = false;
    std::optional<std::size_t> model_toggled{}; // a voices-page row's box (row index)
    std::optional<bool> voice_terms_accepted{}; // the voice-terms box, when clicked
    bool download_voices = false;
};

struct SetupFrameResult {
    std::optional<SetupAction> action;
    bool later = false; // "setup-later" pressed: the caller closes the wizard
};

// Applies one frame. The runtime page also writes back its clamped choice.
SetupFrameResult reduce_setup_frame(SetupState& state, const SetupView& view, const SetupClicks& clicks);

} // namespace editor::setup
