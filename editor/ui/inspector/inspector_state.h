// The inspector's text buffers and the notes they edit: its own lyric field,
// the inline lyric editor on the piano roll and the phoneme editor, each with
// an optional target note. The panels build on it.
#pragma once

#include "editor/score/note_id.h"

#include <cstddef>
#include <optional>
#include <string>

namespace editor::ui {

struct InspectorState {
    std::optional<score::NoteId> lyric_note;
    std::string lyric_buffer;
    std::optional<score::NoteId> inline_lyric_note;
    std::string inline_lyric_text;
    std::optional<score::NoteId> phoneme_note;
    std::string phoneme_buffer;
    // Notes whose phoneme override changed while they had timing boundaries,
    // for the notice the inspector host shows.
    std::optional<std::size_t> pending_override_notice;

    // A switch to Timing or Pitch mode: no target is kept, and the lyric
    // field and the inline editor lose their text; the phoneme text stays.
    void leave_plan_mode();
};

} // namespace editor::ui
