// The result handling of finished jobs: one arm per result kind, applied on
// the GUI thread, then a repaint. This file holds the common rules, the
// failure kinds and the project, document, settings, plug-in and preset
// results; engine_results.cpp holds the install, preview, stem and sound
// cache results.
#include "editor/ui/application/velmora_app.h"

#include "base/overloaded.h"
#include "editor/held_numbers.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/score/reference_track_ids.h"
#include "editor/ui/application/render_log_level.h"
#include "editor/ui/application/setup_chain.h"
#include "editor/ui/application/task_results.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace editor::ui {

// Asks the lanes instead of keeping a count, so it can be called after any kind of ending, and
// more than once, without drifting.
void recount_previews(VelmoraApp& app) {
    app.preview_submitted = app.io.has_preview_tasks();
}

void end_preview_target(PreviewTarget& target, PreviewPhase phase) {
    // This also makes a second call harmless: a Running target that became Cancelled is no longer
    // Queued or Running, so a later Failed does not overwrite it.
    if (target.is_none() || (target.phase != PreviewPhase::Queued && target.phase != PreviewPhase::Running)) {
        return;
    }
    target.state = PreviewTarget::State::Track;
    target.phase = phase;
}

void reset_playback(VelmoraApp& app) {
    app.playing = false;
    app.play_anchor_instant.reset();
    app.playhead_tick = 0;
    // There may be no audio output at all; the play state above is reset either way.
    if (app.audition) {
        app.audition->stop();
    }
}

void push_log_lines(shell::RenderProgress& progress, const std::vector<diagnostics::ParsedLogLine>& lines) {
    for (const diagnostics::ParsedLogLine& line : lines) {
        progress.push_target(render_log_level(line.level), line.target, line.text);
    }
}

// The divisor is 1024 * 1024, so 1572864 bytes give "1.5 MiB" and a few hundred bytes round to
// "0.0 MiB".
std::string mebibytes(std::uint64_t bytes) {
    return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / 1048576.0);
}

namespace {

// Holds an open or import back until the Engine lane is idle: its pending
// jobs are cancelled and the last held result wins.
void defer_until_engine_idle(VelmoraApp& app, workers::IoResult result, std::string_view what) {
    app.io.cancel_pending_engine();
    app.deferred_result = std::move(result);
    app.status = fmt::format("Waiting for active engine work before {}...", what);
}

// A job that only waits counts as busy too, not just the one that runs.
bool engine_lane_busy(const VelmoraApp& app) {
    const workers::LaneWorker& engine = app.io.lane(workers::TaskLane::Engine);
    return engine.running.has_value() || !engine.pending.empty();
}

// Nobody waits for this job: a refused submission is ignored, and its result has an empty arm in
// handle_io_result.
void submit_keep_alive(VelmoraApp& app, std::filesystem::path project) {
    workers::job::KeepAliveModels job;
    job.project = std::move(project);
    (void)app.io.submit_job(std::move(job));
}

// The preview target shows a render: only a render's end ends it.
void end_render_target(VelmoraApp& app, bool from_render, PreviewPhase phase) {
    if (from_render) {
        end_preview_target(app.preview_target, phase);
    }
}

// Clears confirm_saving as well, because a save asked for by the unsaved-changes question may be
// what was cancelled; the action it guards must not go on.
void handle_cancelled(VelmoraApp& app, bool from_render) {
    recount_previews(app);
    end_render_target(app, from_render, PreviewPhase::Cancelled);
    app.confirm_saving = false;
    app.status = "Cancelled";
    end_setup_chain(app, std::string(kSetupCancelledText));
    // A cancelled job need not have had a render in progress, so the progress is marked only while
    // it is busy.
    if (app.render_progress.busy) {
        app.render_progress.fail("cancelled");
    }
}

// The render log receives the raw message, while the status line prefers the translated `shown`
// text when the failure carries one.
void handle_failed(VelmoraApp& app, const workers::result::Failed& failed, bool from_render) {
    recount_previews(app);
    app.confirm_saving = false;
    end_render_target(app, from_render, PreviewPhase::Failed);
    app.render_progress.fail(failed.message);
    app.status = failed.shown ? foundation::tr_message(app.settings.language, *failed.shown) : failed.message;
    if (failed.notice) {
        app.notice = failed.notice;
    }
    // Passes on the status text, so it has to come after the status is set.
    end_setup_chain(app, app.status);
}

void handle_engine_failed(VelmoraApp& app, const workers::result::EngineFailed& failed, bool from_render) {
    using studio_protocol::FailureCode;
    recount_previews(app);
    // A cancel from the engine arrives as a failure code, so the phase is chosen here: Cancelled
    // for that code and Failed for the others.
    end_render_target(app, from_render,
                      failed.code == FailureCode::Cancelled ? PreviewPhase::Cancelled : PreviewPhase::Failed);
    switch (failed.code) {
    // The render was made for a document that has since changed, so the app is told of the refusal
    // in addition to the failure being logged.
    case FailureCode::StaleRevision:
        app.stale_render_refused();
        app.render_progress.fail(failed.message);
        app.status = fmt::format("Project changed during render: {}", failed.message);
        break;
    case FailureCode::Cancelled:
        // A cancel closes the progress as finished, not as failed, unlike the other codes.
        app.render_progress.finish("cancelled");
        app.status = "Cancelled";
        break;
    default:
        app.render_progress.fail(failed.message);
        app.status = failed.message;
        break;
    }
}

void handle_plugins_rescanned(VelmoraApp& app, workers::result::RescanPlugins& rescanned) {
    const AppPaths paths = AppPaths::discover();
    app.plugins_ui.install_registry(std::move(rescanned.registry));
    // Read back from plugins_ui, because the registry in the result has just been moved from.
    const plugins::PluginRegistry& registry = app.plugins_ui.current();
    push_log_lines(app.render_progress, registry.diagnostics_for_log());
    // Runs after the new registry is installed, so whatever it refreshes finds the new plug-ins.
    app.plugins_changed(paths);
    app.status = "Reloaded plugins";
}

// Applies the preset to the active voice as one undoable edit, drops the pitch data that belonged
// to the earlier settings and schedules a new pitch preview.
void handle_preset_loaded(VelmoraApp& app, workers::result::LoadF0FxPreset& loaded) {
    const f0fxp::F0FxCatalog catalog = app.current_f0fx_catalog();
    // Before edit_document, so that the undo step holds the cast as it was without the preset.
    app.checkpoint();
    score::ScoreDocument& document = app.edit_document();
    score::VocalCast& cast = document.cast_mut(document.active_channel);
    loaded.preset.apply_to_cast(cast, catalog);
    // The selected pitch artifact and the drawn pitch came from the old effect settings, so
    // neither may stay once the preset is in.
    cast.selected_f0_artifact.reset();
    app.clear_f0_vis_buf();
    app.status = fmt::format("Loaded F0 FX preset {}", loaded.path.string());
    if (loaded.numbers_held > 0) {
        app.notices.push_back(fmt::format("F0 FX preset: {}", held_numbers_notice(loaded.numbers_held)));
    }
    app.schedule_pitch_fx_refresh();
}

void handle_preset_saved(VelmoraApp& app, workers::result::SaveF0FxPreset& saved) {
    // A default preset is kept in the app besides being saved: handle_score_imported applies it to
    // the voices of the next imported score.
    if (saved.is_default) {
        app.default_f0fxp = std::move(saved.preset);
        app.status = fmt::format("Default F0 FX preset -> {}", saved.path.string());
    } else {
        app.status = fmt::format("Saved F0 FX preset {}", saved.path.string());
    }
}

// Replaces everything that belongs to the open project. What is still needed of the old state is
// read first, then the workspace is claimed, then the fields are swapped, and last the sound cache
// job is submitted from the new state.
void handle_project_opened(VelmoraApp& app, workers::result::OpenProject& opened) {
    const score::ScoreDocument& next = *opened.document;
    std::vector<std::string> audition_ids = audition_track_ids_for(next);
    std::vector<std::string> reference_ids = reference_track_ids_for(next);
    // Kept because workspace_path is overwritten below, while the keep-alive job at the end is
    // meant for the workspace being left.
    std::filesystem::path previous_workspace = app.workspace_path;
    const AppPaths paths = AppPaths::discover();
    // The current path and lock are copied into the claim, so the app keeps its own lock until the
    // new one is assigned below.
    WorkspaceClaim claim =
        claim_saved_workspace(paths, opened.path, WorkspaceClaim{app.workspace_path, app.workspace_lock});
    std::filesystem::path workspace = claim.path;

    // The lyrics panel follows the opened document, and a note about the earlier text is dropped
    // with that text.
    app.batch_lyrics = next.meta.batch_lyrics;
    app.lyrics_flags.note = LyricsTextNote::None;
    app.replace_document(opened.document);
    app.roll.note_order_dirty = true;
    app.edit_revision += 1;
    app.cached_f0.reset();
    app.project_path = opened.path;
    app.project_head = opened.head;
    app.workspace_path = workspace;
    app.workspace_lock = std::move(claim.lock);
    app.clear_f0_vis_buf();
    // Timing results and due previews refer to the document just replaced; left standing, they
    // would be shown with the new one or start a preview for it.
    app.engine_timing.reset();
    app.engine_timing_track.reset();
    app.preview_due.timing_due.reset();
    app.preview_due.pitch_due.reset();
    recount_previews(app);
    app.preview_target = PreviewTarget{};
    // Playback stops before the audition tracks are cleared, so the output is not left running on
    // tracks that are gone.
    reset_playback(app);
    app.clear_audition_tracks();
    app.track_mixes.clear();
    app.selection.clear();
    // With the list empty, undo cannot step back into the project that was open before.
    app.undo.clear();
    app.gesture_document.reset();
    app.document_opened();
    if (opened.notice) {
        app.notice = std::move(opened.notice);
    }
    for (std::string& warning : opened.warnings) {
        app.warn(std::move(warning));
    }

    // Built after the swap, since vocal_render_settings and app.document have to describe the new
    // project here.
    workers::job::OpenProjectWorkspace job;
    job.workspace = std::move(workspace);
    job.source = opened.path;
    job.settings = app.vocal_render_settings();
    job.audition_track_ids = std::move(audition_ids);
    job.reference_track_ids = std::move(reference_ids);
    job.document = app.document;
    // A refused job does not undo the opening: the project stays open and only the status says
    // that its sound cache is not available.
    app.status = app.io.submit_job(std::move(job), app.repaint) ? "Opened project - loading sound cache..."
                                                                : "Opened project - sound cache unavailable";
    submit_keep_alive(app, std::move(previous_workspace));
}

// An import is an edit of the open project, not a new one: the old document goes on the undo list,
// and the project path, workspace and track mixes stay.
void handle_score_imported(VelmoraApp& app, workers::result::ImportScore& imported) {
    app.undo.push(app.document);
    // A copy, so that the default preset below is applied without touching the result's own
    // document.
    auto document = std::make_shared<score::ScoreDocument>(*imported.document);
    if (app.default_f0fxp) {
        const f0fxp::F0FxCatalog catalog = app.current_f0fx_catalog();
        // Only voices with notes get the default preset; the casts of empty voices stay as the
        // import made them.
        for (const score::MidiChannel channel : document->channels_with_notes()) {
            app.default_f0fxp->apply_to_cast(document->cast_mut(channel), catalog);
        }
    }
    if (imported.lyrics) {
        // Cut to the panel's bound by the import, which warns of it.
        app.batch_lyrics = std::move(*imported.lyrics);
        app.lyrics_flags.note = LyricsTextNote::None;
    }
    // With a target channel only that voice is taken into the open document. Without one the
    // imported score replaces the document as a whole.
    if (imported.target_channel) {
        app.replace_imported_channel(*imported.target_channel, *document);
    } else {
        app.document = std::move(document);
        app.roll.note_order_dirty = true;
    }
    app.edit_revision += 1;
    app.cached_f0.reset();
    // Beside what earlier loads told, until closed.
    std::ranges::move(imported.warnings, std::back_inserter(app.notices));
    // The old playhead, selection and gesture refer to the score before the import, so they are
    // dropped before the edit is announced.
    reset_playback(app);
    app.selection.clear();
    app.gesture_document.reset();
    // After the replacement: an import into another voice makes it the
    // active one.
    app.document_edited(DocumentEdit::Score);
    app.status = fmt::format("Imported {} - {} notes, {} lyrics", imported.path.string(), imported.note_count,
                             imported.vocal_note_count);
    // The workspace did not change here, so the current one is kept alive, unlike after opening a
    // project.
    submit_keep_alive(app, app.workspace_path);
}

// Two ways in: with edits made meanwhile, the new voice is merged into the current document;
// without them, the job's document is taken whole and counts as saved. Both then stop playback and
// reload the sound cache.
void handle_reference_imported(VelmoraApp& app, workers::result::ImportReference& imported) {
    // The job moved the project's head, so the new one is needed in both branches; a later job
    // that carries the old head would not match the project.
    app.project_head = project_store::ExpectedHead{imported.head};
    // Taken out of the app at once, so that a later import cannot be compared with this one's
    // document.
    const std::shared_ptr<const score::ScoreDocument> submitted = std::move(app.reference_submitted);
    app.reference_submitted.reset();
    // Compared by value, not by pointer: an edit that was undone again counts as no edit. If
    // either document is missing, the result is treated as unedited.
    const bool edited_meanwhile = submitted && app.document && *submitted != *app.document;
    if (edited_meanwhile) {
        // Edits made while the recording was imported stay: only the new
        // reference voice is taken over, as one undo step.
        app.undo.push(app.document);
        // Only this channel's cast is copied over. The document is not marked as saved here,
        // because the edits made meanwhile are not in the project file.
        const score::MidiChannel channel(imported.channel);
        app.edit_document().cast_mut(channel) = imported.document->cast_for_reading(imported.channel);
        app.document_edited(DocumentEdit::Score);
    } else {
        // A new voice to render, saved into the project by the job.
        app.replace_document(imported.document);
        app.document_edited(DocumentEdit::Sound);
        // After document_edited, so that the document ends up as saved.
        app.document_saved();
    }
    app.roll.note_order_dirty = true;
    app.stop_for_new_document();
    // The track ids come from the document now in place, whichever branch put it there.
    workers::job::LoadSoundCache job;
    job.project = app.workspace_path;
    job.track_ids = audition_track_ids_for(*app.document);
    (void)app.io.submit_job(std::move(job), app.repaint);
    app.status = fmt::format("Imported reference voice {} on Voice {}", imported.source_path.string(),
                             static_cast<unsigned>(imported.channel) + 1);
}

// `current` says whether the saved document still equals the open one. If not, the path and head
// are taken over all the same, but the document is not marked as saved.
void handle_project_saved(VelmoraApp& app, const workers::result::SaveProject& saved, bool current) {
    app.project_path = saved.path;
    app.project_head = project_store::ExpectedHead{saved.head};
    // Compared before workspace_path is assigned below. When the workspace is unchanged, the lock
    // already held stays.
    if (saved.workspace != app.workspace_path) {
        app.workspace_lock = saved.workspace_lock;
    }
    app.workspace_path = saved.workspace;
    if (current) {
        app.document_saved();
        app.status = fmt::format("Saved {}", saved.path.string());
    } else {
        app.status = fmt::format("Saved {} - newer edits remain unsaved", saved.path.string());
    }
    if (saved.warning) {
        // Appended to the status, so the warning does not hide whether the save covered the newest
        // edits.
        app.status = fmt::format("{} - {}", app.status, *saved.warning);
    }
}

} // namespace

// Takes the result by value, so that the arms can move its contents into the app. Follow-up
// actions are only noted during the visit and run after it, once the result has been fully
// applied.
void VelmoraApp::handle_io_result(ViewportCommands& commands, workers::IoResult result, bool from_render) {
    namespace r = workers::result;
    bool repaint_now = true;
    // A save that the unsaved-changes question asked for may run the pending
    // action, which needs the commands of this frame.
    std::optional<AppAction> continue_with;
    // Set when a save asked for by the question finished but newer edits exist: the save is
    // repeated, so the pending action does not run over unsaved work.
    bool save_again = false;

    // A project or score that replaces the document waits for the engine.
    const bool opened = std::holds_alternative<r::OpenProject>(result);
    // Checked before the visit, so a held-back result has changed nothing in the document yet.
    if ((opened || std::holds_alternative<r::ImportScore>(result)) && engine_lane_busy(*this)) {
        defer_until_engine_idle(*this, std::move(result), opened ? "opening project" : "importing score");
        return;
    }

    // There is no catch-all arm, so a new result kind does not compile until it gets one here.
    std::visit(base::Overloaded{
                   [&](r::Cancelled&) { handle_cancelled(*this, from_render); },
                   [&](r::Failed& failed) { handle_failed(*this, failed, from_render); },
                   [&](r::EngineFailed& failed) { handle_engine_failed(*this, failed, from_render); },
                   [&](r::SaveSettings& saved) {
                       settings::settings_saved(settings, settings_save, std::move(saved.settings));
                   },
                   [&](r::RescanPlugins& rescanned) { handle_plugins_rescanned(*this, rescanned); },
                   [&](r::LoadF0FxPreset& loaded) { handle_preset_loaded(*this, loaded); },
                   [&](r::SaveF0FxPreset& saved) { handle_preset_saved(*this, saved); },
                   [&](r::OpenProject& opened) { handle_project_opened(*this, opened); },
                   [&](r::ImportScore& imported) { handle_score_imported(*this, imported); },
                   [&](r::ChooseScore& chosen) {
                       // The dialog starts from the current settings and document; the score
                       // itself is imported only when the dialog is confirmed.
                       import_dialog = new_import_dialog_state(
                           std::move(chosen.path), std::move(chosen.channels), std::move(chosen.hint),
                           std::move(chosen.bytes), settings, *document);
                       status = "Configure score import";
                   },
                   [&](r::ImportReference& imported) { handle_reference_imported(*this, imported); },
                   [&](r::DeleteReferenceVoice& deleted) {
                       // The head is taken over even if newer edits exist, because the deletion
                       // has already been written to the project.
                       project_head = project_store::ExpectedHead{deleted.head};
                       const unsigned voice = static_cast<unsigned>(deleted.channel) + 1;
                       // Compared by value. Only when the job's document equals the open one are
                       // both the saved state and the current sound still true of it.
                       if (deleted.document && *deleted.document == *document) {
                           document_saved();
                           set_sound_current(true);
                           status = fmt::format("Deleted reference Voice {}", voice);
                       } else {
                           status =
                               fmt::format("Deleted reference Voice {}; newer edits remain unsaved", voice);
                       }
                   },
                   [&](r::CompactProject& compacted) {
                       status = fmt::format("Compacted project: removed {} cache row(s), {} -> {}",
                                            compacted.removed, mebibytes(compacted.bytes_before),
                                            mebibytes(compacted.bytes_after));
                   },
                   [&](r::SaveProject& saved) {
                       // A result without a document counts as not current, so the open document
                       // is then not marked as saved.
                       const bool current = saved.document && *saved.document == *document;
                       handle_project_saved(*this, saved, current);
                       if (confirm_saving && current) {
                           confirm_saving = false;
                           // The action is taken out and cleared before it runs below, so it can
                           // raise a question of its own without meeting the old one.
                           continue_with = pending_confirm;
                           pending_confirm.reset();
                       } else if (confirm_saving) {
                           save_again = true;
                       }
                   },
                   [&](r::ExportLabels& exported) {
                       std::ranges::move(exported.messages, std::back_inserter(notices));
                       status = fmt::format("Exported {} via {} ({} phones, voice {})",
                                            exported.path.string(), exported.source, exported.row_count,
                                            static_cast<unsigned>(exported.voice_number));
                       render_progress.finish(
                           fmt::format("export {}: {} phones", exported.source, exported.row_count));
                   },
                   [&](r::ExportPluginFormat& exported) {
                       status = fmt::format("Exported {} -> {}", exported.label, exported.path.string());
                   },
                   [&](r::InstallModel& installed) { apply_model_installed(*this, installed); },
                   [&](r::InstallRuntime& installed) { apply_runtime_installed(*this, installed); },
                   [&](r::RestartEngine&) {},
                   [&](r::KeepAliveModels&) {},
                   [&](r::FirstRunInference& passed) { apply_first_run_passed(*this, passed); },
                   [&](r::LoadSoundCache& loaded) { apply_sound_cache_loaded(*this, loaded); },
                   [&](r::Preview& preview) { apply_engine_preview(*this, preview); },
                   [&](r::BakeStems& baked) { repaint_now = apply_stems_baked(*this, baked); },
                   [&](r::CommitVoiceStemExport& exported) {
                       repaint_now = apply_voice_stems_exported(*this, exported);
                   },
                   // Next-phase results are continued by the poll and never come here.
                   [&](r::PrepareVoiceStemExport&) {},
                   [&](r::RenderVoiceStems&) {},
               },
               result);

    // At most one of the two happens: the pending action after a save that covers everything, or
    // another save when edits came in between.
    if (continue_with) {
        run_action(commands, *continue_with);
    } else if (save_again && !save_project(false)) {
        // The lanes refused the new save: the question is open again.
        confirm_saving = false;
    }
    if (repaint_now) {
        // A delay of zero asks for the next frame at once, so the new state shows without waiting
        // for input. A dropped stem result skips this.
        commands.repaint_after = std::chrono::milliseconds(0);
    }
}

} // namespace editor::ui
