// The project commands: the actions that may wait for the unsaved-changes
// question (new, open, quit, reference import, cache compaction), the guard
// of the two that work on the project file on disk, saving, label export
// and the replacement of one voice by an imported score. Nothing here
// touches a file: each command queues a job.
#include "editor/ui/application/velmora_app.h"

#include "base/numeric.h"
#include "base/white_space.h"
#include "editor/models/installed_model.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>

namespace editor::ui {

namespace {

// The document New starts: the settings' default model and language
// package on the active voice, when a default model is set.
std::shared_ptr<const score::ScoreDocument> new_project_document(const settings::AppSettings& settings) {
    auto document = std::make_shared<score::ScoreDocument>();
    // With a blank default path the new cast stays as constructed, so the default language package
    // is not applied either.
    if (!base::is_blank(settings.default_model_path)) {
        score::VocalCast& cast = document->cast_mut(document->active_channel);
        cast.model_path = settings.default_model_path;
        cast.language_plugin_id = settings.default_language_plugin_id;
        models::align_cast_with_catalog(cast, settings.default_model_path, settings.model_name_mode);
    }
    return document;
}

// Swaps in the new document first, because the steps after it read `app.document`, then clears
// what was derived from the old one. State that is tied to a document and kept on the app needs a
// reset here too, or it carries over into the new project.
void start_new_project(VelmoraApp& app) {
    app.replace_document(new_project_document(app.settings));
    app.roll.note_order_dirty = true;
    app.apply_default_f0fxp(app.document->active_channel);
    app.selection.clear();
    // Without a project path the next save asks for a file, and require_saved_project refuses
    // until one exists. The workspace moves to a new unsaved path, and the lock held for the
    // previous one is given up.
    app.project_path.reset();
    app.project_head.reset();
    app.workspace_path = AppPaths::discover().new_unsaved_workspace_project_path();
    app.workspace_lock.reset();

    app.stop_for_new_document();
    // The playhead is back at tick 0; the roll shows it there, at its start.
    app.roll.scroll_x = 0;

    // An empty list rather than a null pointer: the plan status code calls `phone_events->empty()`
    // without a null check.
    app.phone_events = std::make_shared<const std::vector<phoneme::PhoneEvent>>();
    app.shown_phone_events.clear();
    app.render_source.reset();
    // The roll matches timing to a voice by track id alone. Both documents can have a "voice-1",
    // so results left from the old one would be drawn over the new notes.
    app.engine_timing.reset();
    app.engine_timing_track.reset();
    app.cached_f0.reset();
    app.clear_f0_vis_buf();
    app.preview_target = PreviewTarget{};

    app.edit_revision += 1;
    // A deadline armed by an edit of the old document would otherwise fall due and start a preview
    // for the new one.
    app.preview_due.timing_due.reset();
    app.preview_due.pitch_due.reset();
    // Undo steps and the gesture snapshot refer to the old document; keeping them would let an
    // undo bring the replaced project back.
    app.undo.clear();
    app.gesture_document.reset();
    app.document_opened();
    app.status = "New project - File / Import score, or draw notes (B)";
}

} // namespace

// Carries the action out at once. New, open and quit do not look at unsaved edits here, so a
// caller that wants the question asked must do so before this call.
void VelmoraApp::run_action(ViewportCommands& commands, AppAction action) {
    switch (action) {
    case AppAction::NewProject:
        start_new_project(*this);
        return;
    case AppAction::OpenProject:
        (void)submit_io(workers::job::OpenProject{}, "Opening...");
        return;
    case AppAction::Quit:
        discard_unsaved_edits();
        commands.close = true;
        return;
    case AppAction::ImportReference:
        import_reference();
        return;
    case AppAction::CompactProject:
        // An empty result means the action was refused; the guard has by then set the status and
        // stored the action in `pending_confirm`.
        if (auto path = require_saved_project(AppAction::CompactProject)) {
            workers::job::CompactProject job;
            job.path = std::move(*path);
            (void)submit_io(std::move(job), "Compacting project cache...");
        }
        return;
    }
}

// Runs the action after the user has agreed to lose the edits. Open is submitted here rather than
// through run_action because its task id is needed to bring the edits back if no project is
// opened.
void VelmoraApp::discard_and_run(ViewportCommands& commands, AppAction action) {
    pending_confirm.reset();
    // Read before the discard, so that the open path still knows whether there was anything to
    // restore.
    const bool had_edits = dirty_;
    discard_unsaved_edits();
    if (action != AppAction::OpenProject) {
        run_action(commands, action);
        return;
    }
    // The open may end with no project (the dialog dismissed, the file
    // unreadable): then the edits it would have replaced are unsaved again.
    const auto task = submit_io(workers::job::OpenProject{}, "Opening...");
    // No task id means that no open will run, so the edits are marked unsaved again at once.
    // Otherwise `open_after_discard` keeps the id, tying the discarded edits to the outcome of
    // that one task.
    if (!task) {
        if (had_edits) {
            restore_unsaved_edits();
        }
    } else if (had_edits) {
        open_after_discard = *task;
    }
}

// Returns the path when a project file is known and no edits are unsaved, so a job working on the
// file sees the current state. Otherwise it explains the refusal in the status and the render
// progress, and returns nothing.
std::optional<std::filesystem::path> VelmoraApp::require_saved_project(AppAction action) {
    if (project_path && !dirty_) {
        return project_path;
    }
    const std::string name = foundation::tr_id(settings.language, action == AppAction::ImportReference
                                                                      ? "confirm-import-reference-track"
                                                                      : "confirm-compact-project");
    // A missing file takes precedence over unsaved edits: a new project with edits is told to save
    // the project first.
    const bool unsaved_file = !project_path;
    status = foundation::tr_message(
        settings.language,
        i18n::UiMessage(unsaved_file ? "status-save-project-first" : "status-unsaved-edits-save-first")
            .with("action", name));
    render_progress.push_target(2, std::nullopt,
                                unsaved_file
                                    ? fmt::format("blocked: no project file on disk - cannot {}", name)
                                    : fmt::format("blocked: unsaved edits - cannot {}", name));
    pending_confirm = action;
    return std::nullopt;
}

std::optional<workers::TaskId> VelmoraApp::save_project(bool save_as) {
    // The lyrics and the creator mark go into the document before `job.document` is set below, so
    // the saved document contains them.
    score::ScoreDocument& editable = edit_document();
    editable.meta.batch_lyrics = batch_lyrics;
    if (editable.meta.created_with.empty()) {
        editable.meta.created_with = "velmora";
    }
    workers::job::SaveProject job;
    job.workspace = workspace_path;
    job.suggested_name = fmt::format("{}.velmora", document->name);
    job.settings = vocal_render_settings();
    job.project_path = project_path;
    job.project_head = project_head;
    job.document = document;
    job.save_as = save_as;
    // This decides the status text alone; the job gets `save_as` and the possibly empty path as
    // they are.
    const bool ask = save_as || !project_path;
    return submit_io(std::move(job), ask ? "Save as..." : "Saving...");
}

void VelmoraApp::export_labels() {
    render_progress.set_progress("plan engine", 0.1f);
    workers::job::ExportLabels job;
    job.document_name = document->name;
    job.document = document;
    // Channels count from 0 and voice numbers from 1, so channel 2 is exported as voice 3.
    job.voice_number = static_cast<std::uint8_t>(document->active_channel.value + 1);
    (void)submit_io(std::move(job), "Exporting labels...");
}

// Replaces the notes and cast of one channel with the imported ones. The resolution, tempo map and
// time signature are taken over as well, and those apply to the whole document, not just to this
// voice.
void VelmoraApp::replace_imported_channel(score::MidiChannel channel, const score::ScoreDocument& imported) {
    score::ScoreDocument& target = edit_document();
    // The old notes go before the timebase changes, so the change concerns the other voices'
    // notes. The imported notes are added after it, because their ticks are already in the
    // imported timebase.
    std::erase_if(target.notes, [&](const score::Note& note) { return note.channel == channel; });
    target.replace_timebase_preserving_wall(imported.ppq, imported.tempo_map);
    target.time_beats = imported.time_beats;
    target.time_beat_type = imported.time_beat_type;
    target.cast_mut(channel) = imported.cast_for_reading(channel.value);
    for (const score::Note& note : imported.notes) {
        if (note.channel != channel) {
            continue;
        }
        score::Note copy = note;
        // New ids come from the target's own counter, since an imported id may already belong to a
        // note of another voice. With `next_id` at 40, the first two copies get 40 and 41 whatever
        // their ids were.
        copy.id = score::NoteId{target.next_id};
        copy.channel = channel;
        target.next_id = base::saturating_add<std::uint64_t>(target.next_id, 1);
        target.notes.push_back(std::move(copy));
    }
    target.active_channel = channel;
    // The copies were appended behind the other voices' notes, so the list has to be put back in
    // order.
    target.sort_notes();
}

} // namespace editor::ui
