// The action bar's left area: play or pause, stop, the playhead time, the
// tempo at the playhead, the mode selector, then the current mode's controls
// (the pitch seed in Pitch mode, the tools in Plan mode) and, in a Wide bar
// only, the apply combo box, the timeline controls and the settings button.
#pragma once

#include "editor/score/score_document.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/application/view/action_bar.h"

#include <cstdint>
#include <string>

namespace editor::ui {

// The playhead's time as "{minutes}:{seconds:05.2f}": the seconds of
// `playhead_tick` over the document's tempo map, 0 when negative (or not a
// number), minutes counted up to the largest 32-bit count.
std::string playhead_time_text(const score::ScoreDocument& document, double playhead_tick);

// The playhead as a whole tick: held to 0 .. 2^32 - 1 and truncated.
std::uint32_t playhead_whole_tick(double playhead_tick);

// The tempo the bar shows: that of the last tempo point at or before the
// playhead, else of the first point, else 120; 120 for a tempo that is not a
// finite number above 0.
double tempo_at_playhead(const score::ScoreDocument& document, double playhead_tick);

// Where a tempo set at the playhead goes: the tick of the last tempo point
// at or before `tick`, or 0 when there is none.
std::uint32_t tempo_anchor_tick(const score::ScoreDocument& document, std::uint32_t tick);

// A tempo field edit of `dragged` over the shown tempo: nothing when the two
// are no more than the double epsilon apart (or `dragged` is not a number);
// otherwise the first change of a drag (`snapshot_taken` false) pushes the
// document onto the undo stack and sets `snapshot_taken`, then the tempo is
// set at the anchor with the notes kept in place in seconds and the tempo
// change invalidates what depended on the old timing. True when it changed
// the document.
bool change_tempo_at_playhead(VelmoraApp& app, double dragged, bool& snapshot_taken);

// The pitch seed the bar shows: the active voice's cast's, else the first
// cast's, else 0.
std::uint32_t shown_pitch_seed(const score::ScoreDocument& document);

// The seed field's edit: the active voice's seed becomes `seed`, the
// document is unsaved and its sound stale, and an engine preview is
// scheduled. No undo step: seeds are tried out freely.
void set_pitch_seed(VelmoraApp& app, std::uint32_t seed);

// Fills the current window (the bar's left child area). Returns the width
// class its items were laid out for: a `Wide` bar whose apply box, timeline
// controls and settings button, measured with the UI language's texts, do
// not fit beside the mode's own controls leaves them to the more-actions
// menu as a `Medium` one does, and says so.
ActionBarWidth show_action_bar_left(VelmoraApp& app, ActionBarWidth width, float content_width,
                                    ViewportCommands& commands);

} // namespace editor::ui
