/*
 * Draws the wizard, the voice-model window and the runtime window in that order, and applies the
 * action each returns within the same frame. All three depend on the application's I/O worker: its
 * lanes are read to tell a window that work is under way, and the appliers then submit their jobs
 * to it, which it may refuse. A watch on the disk accompanies the wizard; it is matched to the
 * settings before the wizard draws and dropped at the end of the step once the wizard is closed.
 */
#include "editor/ui/application/setup_windows_host.h"

#include "base/overloaded.h"
#include "editor/models/model_catalog.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/setup/setup_readiness.h"
#include "editor/ui/application/setup_chain.h"
#include "editor/ui/setup/setup_wizard.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <string>
#include <variant>

namespace editor::ui {

namespace {

bool setup_any_lane_running(const workers::IoWorker& io) {
    return std::any_of(io.lanes.begin(), io.lanes.end(),
                       [](const workers::LaneWorker& lane) { return lane.running.has_value(); });
}

bool setup_install_lane_busy(const workers::IoWorker& io) {
    const workers::LaneWorker& install = io.lane(workers::TaskLane::Install);
    // A job still waiting counts as busy too, unlike in setup_any_lane_running, which looks at
    // running jobs alone.
    return install.running.has_value() || !install.pending.empty();
}

void install_setup_runtime(VelmoraApp& app, const setup::DownloadRuntime& download) {
    runtime::RuntimeInstallRequest request{download.runtime_id, download.runtime_directory};
    if (!app.io.submit_job(workers::job::InstallRuntime{std::move(request)}, app.repaint)) {
        return;
    }
    app.settings.active_runtime = download.runtime_id;
    app.status = "Downloading and verifying ONNX Runtime...";
}

void install_setup_voices(VelmoraApp& app, const setup::DownloadVoices& voices) {
    // The queue is filled before the call that pops its first entry: of three voices, two remain
    // queued once the first is taken. An empty list submits nothing and leaves the status as it
    // was.
    app.setup.pending_models =
        std::deque<models::ModelInstallRequest>(voices.requests.begin(), voices.requests.end());
    app.submit_next_setup_model();
}

void run_first_inference(VelmoraApp& app) {
    const setup::SetupReadiness ready = setup::readiness(app.settings);
    if (!ready.runtime_library || !ready.model_path) {
        app.setup.error = std::string(kSetupIncompleteText);
        return;
    }
    // New voices are bound to the voice the check runs with; the frame's
    // settings save writes it.
    app.settings.default_model_path = settings::path_text(*ready.model_path);
    // The default model was set above, before the submission, so it stays set even when the job is
    // refused.
    workers::job::FirstRunInference job{*ready.model_path, *ready.runtime_library};
    if (!app.io.submit_job(std::move(job), app.repaint)) {
        app.setup.error = std::string(kSetupRetryText);
        return;
    }
    app.setup.error.reset();
    app.status = "Running first inference in memory...";
}

} // namespace

void apply_setup_action(VelmoraApp& app, const setup::SetupAction& action) {
    // Each alternative of the action needs a handler here; a new one without a matching lambda
    // does not compile.
    std::visit(base::Overloaded{
                   [&](const setup::DownloadRuntime& download) { install_setup_runtime(app, download); },
                   [&](const setup::DownloadVoices& voices) { install_setup_voices(app, voices); },
                   [&](const setup::RunFirstInference&) { run_first_inference(app); },
               },
               action);
}

void apply_model_dialog_action(VelmoraApp& app, const ModelDialogAction& action) {
    namespace act = editor::ui::model_dialog_action;
    if (const auto* install = std::get_if<act::Install>(&action)) {
        const bool taken =
            app.io.submit_job(workers::job::InstallModel{install->request}, app.repaint).has_value();
        app.status = taken ? "Reading model metadata..." : "Busy - wait for the current operation";
        return;
    }
    // Whatever is not an Install must be a UseInstalled, as std::get throws otherwise; a further
    // kind of action needs its own branch above.
    const auto& use = std::get<act::UseInstalled>(action);
    app.assign_model(score::MidiChannel(use.channel), use.model_id, use.name, use.path);
    app.settings.onboarding_seen = true;
    app.models_open = false;
    // Channels count from 0 and the shown voices from 1, so channel 0 reads "V1".
    app.status = fmt::format("Using {} for V{}", use.name, use.channel + 1);
}

void apply_runtime_dialog_action(VelmoraApp& app, const RuntimeDialogAction& action) {
    (void)app.io.submit_job(workers::job::InstallRuntime{action.install}, app.repaint);
}

void VelmoraApp::show_setup_windows() {
    const settings::UiLanguage language = settings.language;
    // The wizard's pages follow the disk: a runtime or a voice put in place
    // by hand shows without input.
    if (setup_open && !(setup_watch && setup_watch->watches(settings))) {
        // A watch is kept for as long as it matches the settings; once it does not, the old one
        // ends before its successor is built.
        setup_watch.reset();
        // The callback keeps its own copy of the repaint pointer rather than reaching through the
        // application, and does nothing when there is no repaint function.
        setup_watch.emplace(settings, runtime::catalog(), models::catalog(), [wake = repaint] {
            if (wake && wake->request_repaint) {
                wake->request_repaint();
            }
        });
    }
    if (setup_open) {
        const setup::SetupReadiness ready = setup::readiness(settings);
        // A copy, because the wizard may change setup.error while it draws and the comparison
        // below needs the text from before.
        const std::optional<std::string> shown_error = setup.error;
        const setup::SetupFrameResult done =
            show_setup_wizard(setup_open, setup, settings, ready, setup_any_lane_running(io),
                              setup_install_lane_busy(io), status);
        // The frame settled a failure that it still drew (what the page needs
        // has arrived, without input): one more frame shows the page without it.
        if (setup.error != shown_error && repaint && repaint->request_repaint) {
            repaint->request_repaint();
        }
        if (done.later) {
            setup_open = false;
        }
        if (done.action) {
            apply_setup_action(*this, *done.action);
        }
    }
    if (models_open) {
        const models::ModelCatalog& voices = models::catalog();
        // Keeps the index inside the catalogue: with 3 models, 5 becomes 2. The empty case is
        // handled apart because size() - 1 would wrap round to a huge number.
        model_choice = std::min(model_choice, voices.models.empty() ? 0 : voices.models.size() - 1);
        // The dialog works on copies, which are written back below before its action is applied.
        ModelDialogState state{model_choice, accept_terms, use_for_voice};
        const ModelDialogInputs inputs{settings.model_name_mode, settings.models_directory,
                                       document->active_channel.value, setup_any_lane_running(io)};
        const ModelDialogFrame frame = show_model_dialog(models_open, language, voices, state, inputs);
        model_choice = state.index;
        accept_terms = state.terms_accepted;
        use_for_voice = state.use_for_voice;
        if (frame.close) {
            models_open = false;
        }
        if (frame.action) {
            apply_model_dialog_action(*this, *frame.action);
        }
        // Checked last, so it covers a close by the window's own flag, by frame.close and by
        // binding an installed model.
        if (!models_open) {
            settings.onboarding_seen = true;
        }
    }
    if (runtime_open) {
        // Only the Install lane matters to this window, whereas the voice-model window is told of
        // a running job in any lane.
        auto action = show_runtime_dialog(runtime_open, runtime_choice, settings.runtime_directory,
                                          setup_install_lane_busy(io), runtime_dialog_text(language));
        if (action) {
            apply_runtime_dialog_action(*this, *action);
        }
    }
    // Stands at the end because the wizard may have been closed above; otherwise its watch would
    // go on asking for repaints.
    if (!setup_open) {
        setup_watch.reset();
    }
}

} // namespace editor::ui
