// The note orders the editor sorts by besides the document order
// (ScoreDocument::sort_notes). Each is a stable sort, all keys ascending.
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/note.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace editor::score {

// Start tick, MIDI pitch, id: the order of notes copied to the clipboard.
void sort_in_copy_order(std::span<Note> notes);

// Start tick, id: the order of the notes of a built-in demo document.
void sort_in_demo_order(std::span<Note> notes);

// The positions in `notes` of one channel's notes in (start tick, id) order,
// equal keys in position order.
std::vector<std::size_t> channel_order(std::span<const Note> notes, MidiChannel channel);

// channel_order of every channel, from one pass over the notes.
std::array<std::vector<std::size_t>, kChannelCount> channel_orders(std::span<const Note> notes);

} // namespace editor::score
