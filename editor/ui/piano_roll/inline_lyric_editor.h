// The inline lyric editor: a one-line text field floating over the canvas at
// a note, opened by a double-click on the note in Plan mode. Enter writes the
// text back, Tab writes it back and moves on to the next note of the same
// voice, Escape drops the edit; a click elsewhere or the keyboard moving away
// writes it back too. Writing back goes through
// ScoreDocument::apply_lyric_text, so several words fill the following notes.
//
// The note and the text are the host's (the frame's lyric_target and
// lyric_text); the roll keeps only the focus request and the grace frames
// during which a lost focus or a click outside does not commit, so that the
// click that opened the field and the frames the field needs to take the
// keyboard do not close it again at once.
#pragma once

#include "editor/score/note.h"
#include "editor/score/note_id.h"
#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/piano_roll_frame.h"
#include "editor/ui/piano_roll/time_axis.h"

#include <cstdint>

struct ImFont;

namespace editor::ui {

struct RollFrame;

// Frames of grace after the editor opens, and after Tab moves it on.
inline constexpr std::uint8_t kLyricOpenGraceFrames = 6;
inline constexpr std::uint8_t kLyricAdvanceGraceFrames = 3;

// Where the field's frame goes: its top-left corner and its least width.
struct InlineLyricPlacement {
    float x = 0;
    float y = 0;
    float width = 0;
};

// The frame over `note`: as wide as the note, but at least 140 pixels and at
// most 55% of the grid's width; kept inside the grid from the left and the
// right (the left edge winning), and from the top and 24 pixels above the
// bottom (the top winning), 2 pixels above the note's row.
InlineLyricPlacement place_inline_lyric(const CanvasLayout& layout, const TimeAxis& axis,
                                        const score::Note& note, float scroll_y);

// Opens the editor on `note`: the selection becomes just that note, the text
// its lyric (empty when it has none), and the field asks for the keyboard.
void open_inline_lyric(PianoRollArgs& args, score::NoteId note, std::uint8_t grace_frames);

// Writes the text to the target note and closes the editor; marks the frame
// edited when a lyric changed. With `advance`, opens the editor again on the
// next note of the same voice, when there is one. Does nothing when closed.
void commit_inline_lyric(PianoRollArgs& args, PianoRollOutput& output, bool advance = false);

// Closes the editor without touching the document.
void cancel_inline_lyric(PianoRollArgs& args);

// The editor's part of a roll frame: counts the grace down, closes the editor
// when its note is gone, draws the field and commits or cancels as the
// keyboard and the pointer decide. Runs after the clicks, drags and their
// previews. `font` is the 13-point text face.
void show_inline_lyric_editor(RollFrame& frame, const ImFont& font);

} // namespace editor::ui
