// The inspector: the side panel for the selected notes and, in Pitch mode,
// for the active voice's pitch layers. The frame calls show_inspector once
// a frame; it edits the document in place and reports whether it did.
#pragma once

#include "editor/score/note.h"
#include "editor/score/score_document.h"
#include "editor/ui/editor/inspector/inspector_args.h"

#include <set>

namespace editor::ui {

InspectorOutput show_inspector(const InspectorArgs& args);

// The several-notes block's two button rows: slur and clear slurs, breath
// and accent. True when a button was used (slur always counts).
bool multi_select(settings::UiLanguage language, InspectorDocument& document,
                  const std::set<score::NoteId>& selection);

// Moves the note (a copy of it) to `target` where it fits there, shortened
// or moved later into the free time; false, with nothing changed, when the
// target channel has no room.
bool move_note_to_channel(score::ScoreDocument& document, const score::Note& note, score::MidiChannel target);

// The voice channel row of the single-note block; true when the note moved.
bool channel_row(settings::UiLanguage language, InspectorDocument& document, const score::Note& note);

// The lyric box of the single-note block (or the inline editor's text while
// the piano roll edits the lyric); true when a commit changed a lyric.
bool lyric_box(settings::UiLanguage language, InspectorDocument& document, const score::Note& note,
               std::set<score::NoteId>& selection, InspectorState& state);

// The articulation rows: breath, accent and staccato, the slur mark and the
// dynamic; true when a row wrote the note.
bool articulation_block(settings::UiLanguage language, InspectorDocument& document, const score::Note& note);

} // namespace editor::ui
