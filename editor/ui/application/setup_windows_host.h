// The frame's setup step: the first-run wizard, the voice-model window and
// the runtime window, each shown while its flag is set, and what the user
// asked for there turned into install and first-inference jobs, model
// bindings and texts. The appliers below are what the windows' results do;
// VelmoraApp::show_setup_windows draws the windows and calls them.
#pragma once

#include "editor/setup/setup_state.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/install_dialogs/model_dialog.h"
#include "editor/ui/install_dialogs/runtime_dialog.h"

#include <string_view>

namespace editor::ui {

// The wizard's text for a first inference asked for without a runtime
// library or an installed voice model.
inline constexpr std::string_view kSetupIncompleteText =
    "Setup is incomplete; both runtime and model are required.";

// One wizard action:
// - a runtime build: the install job goes to the lanes; once they take it,
//   the build becomes the active runtime and the status says so. A refusal
//   changes nothing.
// - voice models: they replace the install queue and the first is submitted.
// - the first inference: the readiness is taken again; without both parts
//   the wizard says so, otherwise the job is submitted (a refusal asks the
//   user to wait, an acceptance clears the wizard's text).
void apply_setup_action(VelmoraApp& app, const setup::SetupAction& action);

// One voice-model window action: an install job ("Busy - wait for the
// current operation" when refused, "Reading model metadata..." when taken),
// or an installed model bound to a voice, which closes the window.
void apply_model_dialog_action(VelmoraApp& app, const ModelDialogAction& action);

// The runtime window's install request, submitted; its outcome shows when
// the install ends.
void apply_runtime_dialog_action(VelmoraApp& app, const RuntimeDialogAction& action);

} // namespace editor::ui
