// The Timing mode's phone boundaries: every frame the visible boundaries of
// the displayed plan become `timing_spans` and the frame's only grab
// handles; they are painted as vertical handles across the grid; a click
// focuses one, a double-click resets its stored offset, and a drag shifts it
// (and, as the apply scope says, the matching boundaries of other notes),
// each target clamped between its own neighbours.
//
// A shift is stored in the note that owns the phone after the boundary, as a
// signed tick offset at that phone's position in `timing_boundary_offsets`;
// every writer leaves that list without trailing zeros.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/score/note.h"
#include "editor/score/score_document.h"
#include "editor/ui/piano_roll/canvas_painting.h"
#include "editor/ui/piano_roll/drag_state.h"
#include "editor/ui/piano_roll/edge_handles.h"
#include "editor/ui/piano_roll/roll_interaction.h"
#include "editor/ui/piano_roll/timing_span.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace editor::ui {

// "pau" or "sil" with the synthetic mark or the Breath role, or "br" with
// the Breath role.
bool is_pause_like(const phoneme::PhoneEvent& event);

// The visible boundaries of `events` (in time order) on `axis`, whose grid
// spans [grid_left, max_x]: none between two pause-like phones, none in
// front of trailing pause-like phones, none whose right phone has no note
// reference; `spans` is emptied first.
void build_timing_spans(std::span<const phoneme::PhoneEvent> events, const score::ScoreDocument& document,
                        const TimeAxis& axis, float grid_left, float max_x, std::vector<TimingSpan>& spans);

// One grab handle per span, on lane -1 over [top, bottom], marked when the
// span is edited.
void add_boundary_candidates(std::span<const TimingSpan> spans, float top, float bottom,
                             std::vector<EdgeCandidate>& candidates);

// How a handle is stroked.
struct BoundaryStroke {
    float width = 0;
    Rgba8 stroke;
    Rgba8 faint;
};

// The role colour when joined (#64748B when not); width 2.8 and opaque when
// highlighted, else 2.2 at alpha 230 when edited, else 1.5 at alpha 160 (200
// while the playhead stands within one tick after the boundary); the faint
// colour has alpha floor(a x 171 / 512), or 85 when highlighted.
BoundaryStroke boundary_stroke(const TimingSpan& span, bool highlighted, double playhead_tick);

// The handles, their gap bands and feet, on the canvas painter.
void paint_timing_boundaries(const RollPaint& paint);

// Step 8 in Timing mode: the priority latch, focus and unfocus on a click,
// the reset on a double-click and the start of a TimingShift drag.
void handle_timing_input(RollFrame& frame);

// One frame of a TimingShift drag with the pointer at x.
void update_timing_shift(RollFrame& frame, const drag::TimingShift& shift, float x);

// The offset a shift asks for: floor(now - start) saturated to 32 bits (NaN
// gives 0) plus the offset the drag began with, saturating.
std::int32_t requested_timing_offset(double now_tick, double start_tick, std::int32_t orig_offset);

// Stores `value` at `position` of the note's offsets: nothing for 0 past the
// end; the list grows with zeros for another value; trailing zeros are
// trimmed. True when the list changed.
bool store_timing_offset(score::Note& note, std::size_t position, std::int32_t value);

} // namespace editor::ui
