/*
 * Drops the inspector's target notes and lyric texts, leaving phoneme_buffer and
 * phoneme_boundary_notes untouched.
 */
#include "editor/ui/inspector/inspector_state.h"

namespace editor::ui {

void InspectorState::reset_for_mode_switch() {
    lyric_note.reset();
    inline_lyric_note.reset();
    phoneme_note.reset();
    lyric_buffer.clear();
    inline_lyric_text.clear();
}

} // namespace editor::ui
