/*
 * Shows the piano roll straight from the application's fields. show_roll_area collects them into
 * one argument set, calls the roll, and returns its output unchanged, so acting on edits, seeks
 * and pastes is left to the caller.
 */
#include "editor/ui/application/roll_area.h"

namespace editor::ui {

namespace {

// Existing phones win over a plan in flight, so the status stays Ready while a newer plan is being
// made. Pending appears when there are no phones to show yet.
PlanStatus plan_status(const VelmoraApp& app) {
    if (!app.phone_events->empty()) {
        return PlanStatus::Ready;
    }
    if (app.plan_in_flight) {
        return PlanStatus::Pending;
    }
    return PlanStatus::NoPlan;
}

} // namespace

PianoRollOutput show_roll_area(VelmoraApp& app) {
    const settings::AppSettings& settings = app.settings;
    // "voice-1" .. "voice-16" fit the string's own storage: no allocation.
    const std::string active_track = project::voice_track_id(app.document->active_channel.value);
    std::optional<std::span<const score::Note>> paste;
    // The span views the notes in `paste_preview` without copying them, so they must stay in place
    // until the roll returns. Outside Plan mode the preview is kept but not passed on.
    if (app.paste_preview && app.mode == EditorMode::Plan) {
        paste = std::span<const score::Note>(*app.paste_preview);
    }
    // Timing and pitch results are passed when their track is the active voice, and as null
    // otherwise: a result for "voice-2" is withheld while "voice-1" is active.
    PianoRollArgs args{
        .paste_notes = paste,
        .phone_events = app.shown_phone_events,
        .playhead_tick = app.playhead_tick,
        .engine_timing =
            app.engine_timing && app.engine_timing_track == active_track ? &*app.engine_timing : nullptr,
        .rendered_f0 = app.f0_vis && app.f0_vis_track == active_track ? &*app.f0_vis : nullptr,
        .preview_progress = app.preview_target.is_none() ? nullptr : &app.preview_target,
        .document = app.edit_document(),
        .state = app.roll,
        .selection = app.selection,
        .lyric_target = app.inspector.inline_lyric_note,
        .lyric_text = app.inspector.inline_lyric_text,
        .auto_follow_dock = settings.auto_follow_dock,
        .seek_dock_px = settings.seek_dock_px,
        .tool = app.tool,
        .plan_status = plan_status(app),
        .quantize = settings.quantize,
        .seek_dock = settings.seek_dock,
        .mode = app.mode,
        .language = settings.language,
        .snap_notes = settings.snap_notes,
        .show_all_voices = app.show_all_voices,
        .playing = app.playing,
        .auto_follow = settings.auto_follow,
        .preview_busy = app.io.has_preview_tasks(),
        .stale_sound = app.sound_stale,
        .dev_tools = app.dev_tools_open,
    };
    return show_piano_roll(app.roll_fonts, args);
}

} // namespace editor::ui
