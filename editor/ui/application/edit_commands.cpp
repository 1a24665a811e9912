// Editing commands of the application object: what each kind of edit sets
// (document_edited) and the document's other state changes (opened, saved,
// edits given up, stems that match it or not, the language engine kept on
// the active voice), the clipboard, the active voice, undo and redo, and the
// scheduling of the engine previews (preview_deadlines.h holds the mode
// table).
#include "editor/ui/application/velmora_app.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::ui {

namespace {

// The preview works on the active voice, from the start.
void retarget(PreviewTarget& target, const score::ScoreDocument& document) {
    // Starts from an empty target so no phase, done or total count of the previous target carries
    // over to the new voice.
    target = PreviewTarget{};
    target.state = PreviewTarget::State::Track;
    target.track_id = project::voice_track_id(document.active_channel.value);
}

} // namespace

// Flags are only raised here, never cleared, so several edits in one frame add up. A change of
// active voice leaves dirty_ and sound_stale_ alone, because it asks for a new view of the same
// notes.
void VelmoraApp::document_edited(DocumentEdit kind) {
    switch (kind) {
    case DocumentEdit::Score:
        dirty_ = roll_sync_ = voice_sync_ = sound_stale_ = true;
        break;
    case DocumentEdit::PhoneBoundaries:
        dirty_ = voice_sync_ = sound_stale_ = true;
        break;
    case DocumentEdit::PitchEffects:
        dirty_ = sound_stale_ = true;
        pitch_effects_stale();
        break;
    case DocumentEdit::Sound:
        dirty_ = sound_stale_ = true;
        break;
    case DocumentEdit::Unrendered:
        dirty_ = true;
        break;
    case DocumentEdit::ActiveVoice:
        roll_sync_ = voice_sync_ = true;
        break;
    }
    // Runs for each kind, because an undo reported as Score can also bring back another active
    // voice or another cast language.
    follow_active_voice();
}

// A newly opened document has nothing to save, but its sound counts as stale until
// set_sound_current says otherwise, as apply_sound_cache_loaded does when the cached stems still
// match.
void VelmoraApp::document_opened() {
    document_changed();
    dirty_ = false;
    sound_stale_ = true;
    roll_sync_ = voice_sync_ = true;
    follow_active_voice();
}

void VelmoraApp::warn(std::string message) {
    render_progress.push_target(2, std::nullopt, message);
    notices.push_back(std::move(message));
}

void VelmoraApp::document_saved() {
    dirty_ = false;
}

void VelmoraApp::discard_unsaved_edits() {
    dirty_ = false;
}

void VelmoraApp::restore_unsaved_edits() {
    dirty_ = true;
}

void VelmoraApp::set_sound_current(bool current) {
    sound_stale_ = !current;
}

void VelmoraApp::stale_render_refused() {
    roll_sync_ = true;
    sound_stale_ = true;
}

// The document itself is untouched, so dirty_ stays as it was; only the language engine and what
// depends on pitch effects are renewed.
void VelmoraApp::plugins_changed(const AppPaths& paths) {
    reload_language_engine(paths);
    pitch_effects_stale();
}

// In Plan mode no preview is scheduled: the sound is marked stale, and the shown curve too if
// there is one. The other modes arm a new pitch preview instead.
void VelmoraApp::pitch_effects_stale() {
    if (mode == EditorMode::Plan) {
        f0_vis_stale_ = f0_vis.has_value();
        sound_stale_ = true;
    } else {
        schedule_pitch_fx_refresh();
    }
}

void VelmoraApp::follow_active_voice() {
    if (!language_loaded_for_) {
        return; // never loaded: the first load is the construction's
    }
    const score::VocalCast& cast = document->cast_for_reading(document->active_channel.value);
    // The engine is reloaded only when the channel, the language or the language plugin differs
    // from what was loaded, so ordinary note edits stop here and cost one comparison.
    if (*language_loaded_for_ ==
        LanguageBinding{document->active_channel, cast.language, cast.language_plugin_id}) {
        return;
    }
    load_language_engine(AppPaths::discover());
    roll_sync_ = voice_sync_ = true;
}

void VelmoraApp::copy_selected_notes() {
    ClipboardNotePlan copied;
    for (const score::Note& note : document->notes) {
        if (selection.contains(note.id)) {
            copied.push_back(note);
        }
    }
    if (copied.empty()) {
        status = "Select notes before copying";
        return;
    }
    // Orders by start tick, then pitch, then id, so the plan doesn't depend on the document's note
    // order. Notes at (480, 60), (0, 64) and (0, 60) are copied as (0, 60), (0, 64), (480, 60).
    std::stable_sort(copied.begin(), copied.end(), [](const score::Note& a, const score::Note& b) {
        if (a.start_tick != b.start_tick) {
            return a.start_tick < b.start_tick;
        }
        if (a.midi != b.midi) {
            return a.midi < b.midi;
        }
        return a.id < b.id;
    });
    status = fmt::format("Copied {} notes", copied.size());
    // Reached only with at least one note, so a failed copy leaves the earlier clipboard usable.
    // The count is read above, before the move empties the plan.
    clipboard = std::move(copied);
}

void VelmoraApp::begin_paste() {
    if (!clipboard) {
        status = "Velmora clipboard is empty";
        return;
    }
    paste_preview = *clipboard;
    status = "Paste preview - move horizontally, click to place, right-click to cancel";
}

void VelmoraApp::set_active_voice(score::MidiChannel channel) {
    edit_document().active_channel = channel;
    selection.clear();
    document_edited(DocumentEdit::ActiveVoice);
    // After the language engine's own status, when it followed the voice.
    status = fmt::format("Voice {}", channel.value + 1);
}

// Must run before the edit it protects, since it pushes the document as it stands at this moment.
// Callers change the notes through edit_document() afterwards.
void VelmoraApp::checkpoint() {
    undo.push(document);
    document_edited(DocumentEdit::Score);
}

void VelmoraApp::do_undo() {
    auto back = undo.undo(document);
    if (!back) {
        return;
    }
    replace_document(std::move(*back));
    roll.note_order_dirty = true;
    // The selection holds note ids, which may not exist in the restored document. The status is
    // set last because document_edited can reload the language engine, which writes its own.
    selection.clear();
    document_edited(DocumentEdit::Score);
    status = "Undo";
}

void VelmoraApp::do_redo() {
    auto forward = undo.redo(document);
    if (!forward) {
        return;
    }
    replace_document(std::move(*forward));
    roll.note_order_dirty = true;
    selection.clear();
    document_edited(DocumentEdit::Score);
    status = "Redo";
}

// First half of a preview: the edit revision is stored and the timing wait armed.
// apply_engine_preview later compares a result's generation with this revision and drops the
// result if a newer edit came in between.
void VelmoraApp::schedule_engine_preview(std::uint64_t revision) {
    edit_revision = revision;
    cached_f0.reset();
    arm_after_edit(preview_due, mode, clock(), settings.timing_debounce_ms);
    if (mode == EditorMode::Pitch && f0_vis) {
        f0_vis_stale_ = true;
    }
    if (mode == EditorMode::Plan) {
        preview_target = PreviewTarget{};
    } else {
        retarget(preview_target, *document);
    }
    engine_timing.reset();
    engine_timing_track.reset();
}

// Second half, armed once the timing result is in. If timing was requested for revision 7 and an
// edit has since made it 8, the call does nothing, as the newer edit has its own wait.
void VelmoraApp::schedule_engine_pitch(std::uint64_t revision) {
    if (revision != edit_revision) {
        return;
    }
    arm_after_timing_result(preview_due, mode, clock(), settings.pitch_debounce_ms);
}

void VelmoraApp::schedule_pitch_fx_refresh() {
    // The new revision makes results of previews already under way count as outdated, even if the
    // cancel below comes too late. The timing stays cached, since only the pitch has to be made
    // again.
    ++edit_revision;
    arm_after_pitch_fx_change(preview_due, mode, clock(), settings.pitch_debounce_ms);
    if (f0_vis) {
        f0_vis_stale_ = true;
    }
    if (mode != EditorMode::Plan) {
        retarget(preview_target, *document);
    }
    const workers::LaneWorker& engine = io.lane(workers::TaskLane::Engine);
    if (engine.running) {
        const workers::TaskRecord* record = io.coordinator.find(engine.running->task_id);
        // Only a running preview is cancelled; a bake or an install in the same lane goes on.
        if (record != nullptr && record->kind == workers::TaskKind::Preview) {
            io.cancel_task(engine.running->task_id);
        }
    }
    if (mode == EditorMode::Pitch) {
        status = "FX chain - select F0...";
    }
}

void VelmoraApp::invalidate_tempo_change() {
    roll.note_order_dirty = true;
    document_edited(DocumentEdit::Score);
    ++edit_revision;
    // A tempo change withdraws the armed previews and drops the cached pitch and timing. The shown
    // curve stays, marked stale.
    preview_due = {};
    cached_f0.reset();
    engine_timing.reset();
    engine_timing_track.reset();
    f0_vis_stale_ = f0_vis.has_value();
}

void VelmoraApp::clear_f0_vis_buf() {
    f0_vis.reset();
    f0_vis_track.reset();
    f0_vis_stale_ = false;
}

} // namespace editor::ui
