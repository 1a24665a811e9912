/*
 * Hosts two dialogs, each split into a host that draws it and an applier that acts on the outcome.
 * An import outcome carries its data on into an I/O job, while a tempo outcome edits the document
 * at once, between the undo checkpoint and the invalidation of what the old tempo had produced.
 */
#include "editor/ui/application/score_dialogs_host.h"

#include "editor/models/model_catalog.h"

namespace editor::ui {

void host_import_dialog(VelmoraApp& app) {
    if (!app.import_dialog) {
        return;
    }
    const ImportDialogView view{models::catalog(), app.language_choices, app.settings.model_name_mode,
                                app.settings.language, app.portraits};
    // The dialog call has returned before the applier runs, so the applier may destroy
    // import_dialog; the outcome is held apart from it.
    apply_import_outcome(app, show_import_dialog(*app.import_dialog, view));
}

void apply_import_outcome(VelmoraApp& app, ImportDialogOutcome outcome) {
    switch (outcome.kind) {
    case ImportDialogOutcome::Kind::None:
        return;
    case ImportDialogOutcome::Kind::Cancel:
        app.import_dialog.reset();
        app.status = "Import cancelled";
        return;
    case ImportDialogOutcome::Kind::Import: {
        app.import_dialog.reset();
        workers::job::ImportScore job;
        job.path = std::move(outcome.request.path);
        job.plugin_formats = app.plugin_io_formats;
        job.options = std::move(outcome.request.options);
        job.bytes = std::move(outcome.request.bytes);
        app.submit_io(std::move(job), "Importing score...");
        return;
    }
    }
}

void host_tempo_dialog(VelmoraApp& app) {
    if (!app.tempo_request) {
        return;
    }
    TempoAnchorRequest working = *app.tempo_request;
    // Emptying the field first makes closing the default: Cancel, Apply and Remove need no reset
    // of their own.
    app.tempo_request.reset();
    const std::uint64_t ticks_per_bar = tempo_ticks_per_bar(app.document->ppq, app.document->time_beats);
    const TempoEditAction action = show_tempo_dialog(working, ticks_per_bar, app.settings.language);
    apply_tempo_outcome(app, working, action);
}

void apply_tempo_outcome(VelmoraApp& app, TempoAnchorRequest working, TempoEditAction action) {
    switch (action) {
    case TempoEditAction::None:
        app.tempo_request = working;
        return;
    case TempoEditAction::Cancel:
        return;
    case TempoEditAction::Apply:
    case TempoEditAction::Remove:
        break;
    }
    app.checkpoint(); // the undo snapshot, then the four change flags
    score::ScoreDocument& document = app.edit_document();
    // The switch has returned for None and Cancel, so the else branch here means Remove.
    if (action == TempoEditAction::Apply) {
        document.set_tempo_point_preserving_wall(working.tick, working.bpm);
    } else {
        document.remove_tempo_point_preserving_wall(working.tick);
    }
    // Follows the edit, so whatever is rebuilt from here on sees the new tempo.
    app.invalidate_tempo_change();
    app.status = action == TempoEditAction::Apply ? tempo_applied_status(working.tick, working.bpm)
                                                  : std::string(kTempoRemovedStatus);
}

} // namespace editor::ui
