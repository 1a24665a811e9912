// The document's state flags: what each kind of edit sets, the document
// opened, saved or given up, the stems that match it or not, and the language
// engine kept on the active voice.
#include "editor/ui/application/velmora_app.h"

namespace editor::ui {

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
    follow_active_voice();
}

void VelmoraApp::document_opened() {
    dirty_ = false;
    sound_stale_ = true;
    roll_sync_ = voice_sync_ = true;
    follow_active_voice();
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

void VelmoraApp::plugins_changed(const AppPaths& paths) {
    reload_language_engine(paths);
    pitch_effects_stale();
}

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
    if (*language_loaded_for_ ==
        LanguageBinding{document->active_channel, cast.language, cast.language_plugin_id}) {
        return;
    }
    load_language_engine(AppPaths::discover());
    roll_sync_ = voice_sync_ = true;
}

} // namespace editor::ui
