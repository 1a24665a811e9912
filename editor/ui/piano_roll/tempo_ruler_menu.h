// Tempo anchors from the ruler: a secondary click opens a menu naming the
// bar under the pointer and its tempo, offering to add or re-set an anchor
// there, to open the tempo-anchor dialog for it, or to remove the anchor
// near the pointer; Ctrl with a primary click adds an anchor at once. Anchors
// sit on bar starts and take the tempo already in force, and every change
// keeps the notes' positions in seconds.
#pragma once

#include "editor/score/score_document.h"
#include "editor/ui/piano_roll/roll_interaction.h"
#include "editor/ui/piano_roll/time_axis.h"
#include "editor/ui/piano_roll/timing_span.h"

#include <cstdint>
#include <span>

namespace editor::ui {

// The bar start at or after `seek_tick` (limited to the 32-bit tick range
// and truncated): bars of ppq x max(beats, 1) ticks, saturating.
std::uint32_t ruler_bar_tick(double seek_tick, std::uint32_t ppq, std::uint32_t beats);

// The tempo of the last point at or before `tick` (the first point when none
// is); 120 when that is not a positive finite number or the map is empty.
double tempo_in_force(std::span<const score::TempoPoint> map, std::uint32_t tick);

// The target of a secondary click at pointer x: the nearest marker of the
// axis's tempo map less than 28 pixels away (the first on a tie) gives tag 1
// with its tick, else tag 0; `clicked_tick` is the bar tick of the pointer.
TempoMenuTarget tempo_menu_target_at(const TimeAxis& axis, float x, std::uint32_t clicked_tick);

// The tick the menu's buttons act on: the anchor's for tag 1, the clicked
// tick for tag 0, and 0 otherwise.
std::uint32_t tempo_menu_operation_tick(const TempoMenuTarget& target);

// The 1-based bar and beat the menu names for a bar tick (32-bit wrapping
// arithmetic); bar 1, beat 1 when ppq or the bar length is 0.
struct BarBeat {
    std::uint32_t bar = 1;
    std::uint32_t beat = 1;

    friend bool operator==(const BarBeat&, const BarBeat&) = default;
};
BarBeat tempo_menu_bar_beat(std::uint32_t tick, std::uint32_t ppq, std::uint32_t beats);

// Step 7's tempo part: the secondary-click target with its menu, the
// Ctrl-click anchor, and the menu itself while it is open.
void handle_tempo_ruler(RollFrame& frame);

} // namespace editor::ui
