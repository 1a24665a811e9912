// The roll's editing input inside show_piano_roll: the frame's edge handles,
// the live hit, the ruler, drags with their previews, clicks with the tool
// actions, and paste placement. Each function is one step of the frame and
// reads what the earlier steps left in RollFrame.
#pragma once

#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/hit_test.h"
#include "editor/ui/piano_roll/piano_roll_frame.h"
#include "editor/ui/piano_roll/roll_pointer.h"
#include "editor/ui/piano_roll/time_axis.h"

#include <imgui.h>

#include <optional>

namespace editor::ui {

// What the interaction steps of one frame share.
struct RollFrame {
    PianoRollArgs& args;
    PianoRollOutput& output;
    const CanvasLayout& layout;
    const TimeAxis& axis;
    RollPointer pointer;
    PixelRect grid;          // grid left .. canvas right, grid top .. grid bottom
    bool paste_mode = false; // paste notes present in Plan mode
    bool in_ruler = false;   // the ruler's interaction position lies in the ruler strip
    bool ruler_took = false; // the ruler took the pointer this frame
    std::optional<NoteHitAt> live_hit;

    std::uint32_t grid_step() const;
    // The floor tick of x, rounded to the grid when notes snap.
    std::uint32_t pointer_tick(float x) const;
    double seek_at(float x) const;
    bool in_grid(RollPoint p) const { return grid.contains_inclusive(p.x, p.y); }
    bool in_grid_or_strip(RollPoint p) const;
};

// Step 3: the edge candidates of the visible notes (Plan and Pitch modes),
// resolved into the frame's hit regions.
void build_edge_handles(const RollFrame& frame);

// Step 5: the live hit and the latch of the pressed hit, the hover cursor,
// and in paste mode the placement or cancel decision.
void track_pointer(RollFrame& frame);

// Step 7: the ruler's cursor, seeks and Seek drag start; decides whether the
// ruler took the pointer.
void handle_ruler(RollFrame& frame);

// Step 8 in Plan mode: the double-click and the single click.
void handle_plan_clicks(RollFrame& frame);

// Step 9: drag start, update and end, with box selection; the notes are
// re-sorted after any drag end.
void handle_drags(RollFrame& frame);

// Step 10: the Create ghost and the box; the paste preview (which asks for
// a repaint every frame); the seek of a plain click on empty canvas.
void paint_drag_previews(const RollFrame& frame, ImDrawList& draw);
void paint_paste_preview(const RollFrame& frame, ImDrawList& draw, const ImFont& font);
void seek_on_empty_click(RollFrame& frame);

} // namespace editor::ui
