// The note orders the editor sorts by besides the document order
// (ScoreDocument::sort_notes). Each is a stable sort, all keys ascending.
#pragma once

#include "editor/score/note.h"

#include <span>

namespace editor::score {

// Start tick, MIDI pitch, id: the order of notes copied to the clipboard.
void sort_in_copy_order(std::span<Note> notes);

// Start tick, id: the order of the notes of a built-in demo document.
void sort_in_demo_order(std::span<Note> notes);

} // namespace editor::score
