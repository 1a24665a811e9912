#include "editor/ui/application/roll_area.h"

#include "editor/ui/piano_roll/piano_roll_frame.h"

namespace editor::ui {

void show_roll_area(VelmoraApp& app, const FontSet& fonts) {
    const settings::AppSettings& settings = app.settings;
    PianoRollArgs args{
        .phone_events = app.shown_phone_events,
        .playhead_tick = app.playhead_tick,
        .preview_progress = app.preview_target.is_none() ? nullptr : &app.preview_target,
        .document = app.document,
        .state = app.roll,
        .selection = app.selection,
        .lyric_target = app.lyric_target,
        .lyric_text = app.lyric_text,
        .auto_follow_dock = settings.auto_follow_dock,
        .seek_dock_px = settings.seek_dock_px,
        .tool = app.tool,
        .plan_status = app.shown_phone_events.empty() ? PlanStatus::NoPlan : PlanStatus::Ready,
        .quantize = settings.quantize,
        .seek_dock = settings.seek_dock,
        .mode = app.mode,
        .language = settings.language,
        .snap_notes = settings.snap_notes,
        .show_all_voices = app.show_all_voices,
        .playing = app.playing,
        .auto_follow = settings.auto_follow,
        .preview_busy = false,
        .stale_sound = app.sound_stale,
        .dev_tools = app.dev_tools_open,
    };
    // The roll's text is 8 to 11.5 points: drawn from the smallest baked size.
    show_piano_roll(
        PianoRollSurface{fonts.font(FontFamily::Proportional, 11), fonts.font(FontFamily::Phosphor, 11)},
        args);
}

} // namespace editor::ui
