/*
 * Draws the plug-ins window while it is open and acts on what it reports in the same frame, using
 * one set of discovered paths for loading, drawing and rescanning.
 */
#include "editor/ui/application/plugins_window_host.h"

#include "editor/ui/shell/plugins/plugins_dialog.h"

namespace editor::ui {

void apply_plugins_window_result(VelmoraApp& app, const AppPaths& paths, bool update_requested,
                                 bool plugins_changed) {
    // Submitting only queues the rescan, and a refusal does not stop a reported plug-in change
    // from being applied below.
    if (update_requested) {
        auto task = app.io.submit_job(workers::job::RescanPlugins{paths}, app.repaint);
        if (!task) {
            app.status = task.error().message();
        }
    }
    if (!plugins_changed) {
        return;
    }
    app.plugins_changed(paths);
}

void host_plugins_window(VelmoraApp& app) {
    if (!app.plugins_open) {
        return;
    }
    const AppPaths paths = AppPaths::discover();
    if (!app.plugins_ui.loaded) {
        app.plugins_ui.reload(paths);
    }
    // Both flags start false each frame, so an earlier report is not acted on twice.
    bool update_requested = false;
    bool plugins_changed = false;
    show_plugins_dialog(app.settings.language, app.plugins_ui, paths, app.render_progress.hook_timings,
                        update_requested, plugins_changed, app.plugins_open);
    apply_plugins_window_result(app, paths, update_requested, plugins_changed);
}

} // namespace editor::ui
