/*
 * Gives each wizard page its message id and builds the state the wizard starts from.
 */
#include "editor/setup/setup_state.h"

namespace editor::setup {

std::string_view setup_step_message_id(SetupStep step) {
    switch (step) {
    case SetupStep::Welcome:
        return "setup-step-welcome";
    case SetupStep::Eula:
        return "setup-step-eula";
    case SetupStep::Runtime:
        return "setup-step-onnx";
    case SetupStep::Voices:
        return "setup-step-voices";
    case SetupStep::Ready:
        break;
    }
    // Ready has no id of its own name: its header entry reads "setup-step-continue".
    return "setup-step-continue";
}

SetupState initial_setup_state(const models::ModelCatalog& voices) {
    SetupState state;
    if (const models::ModelMetadata* model = models::find_default_model(voices)) {
        // Selections are kept by id, which the voices page compares with each catalogue entry's.
        state.selected_models.insert(model->id);
    }
    return state;
}

} // namespace editor::setup
