/*
 * Takes one model from the front of the wizard's queue at each call, so the queue holds just those
 * not yet submitted.
 */
#include "editor/ui/application/setup_chain.h"

#include <fmt/format.h>

#include <utility>

namespace editor::ui {

void VelmoraApp::submit_next_setup_model() {
    if (setup.pending_models.empty()) {
        return;
    }
    models::ModelInstallRequest request = std::move(setup.pending_models.front());
    setup.pending_models.pop_front();
    // Copied out because the request is moved into the job before the status needs the id.
    std::string model_id = request.model_id;
    // Straight to the lanes: the status below replaces submit_io's texts.
    if (io.submit_job(workers::job::InstallModel{std::move(request)}, repaint)) {
        status = fmt::format("Downloading and verifying {}...", model_id);
        return;
    }
    // The refused model was already popped, so a retry has to queue it again.
    setup.pending_models.clear();
    setup.error = std::string(kSetupRetryText);
}

void end_setup_chain(VelmoraApp& app, std::string message) {
    if (!app.setup_open) {
        return;
    }
    app.setup.pending_models.clear();
    app.setup.error = std::move(message);
}

} // namespace editor::ui
