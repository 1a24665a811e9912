// The inspector's editing state, kept by the application across frames: three
// optional target notes (the inspector's own lyric box, the piano roll's
// inline lyric box and the phoneme override editor) and their text buffers,
// and the count the phoneme editor leaves for the render log.
#pragma once

#include "editor/score/note_id.h"

#include <cstdint>
#include <optional>
#include <string>

namespace editor::ui {

struct InspectorState {
    std::optional<score::NoteId> lyric_note;        // the note whose lyric lyric_buffer holds
    std::optional<score::NoteId> inline_lyric_note; // set by the piano roll while it edits inline
    std::optional<score::NoteId> phoneme_note;      // the note whose override is being edited
    std::string lyric_buffer;
    std::string inline_lyric_text; // written by the piano roll; the inspector only reads it
    std::string phoneme_buffer;
    // Notes with timing boundary offsets whose override a phrase-wide apply
    // changed; the frame takes it for its render-log warning.
    std::optional<std::uint64_t> phoneme_boundary_notes;

    // A mode switch: no target is kept, and the lyric box and the inline
    // editor lose their text; the phoneme text stays.
    void reset_for_mode_switch();

    // Whether the key bindings rest: while the inline lyric box or the
    // phoneme editor is open.
    bool blocks_key_bindings() const { return inline_lyric_note.has_value() || phoneme_note.has_value(); }
};

} // namespace editor::ui
