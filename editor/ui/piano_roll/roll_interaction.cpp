// The frame's shared pointer arithmetic, its edge handles and the live hit.
#include "editor/ui/piano_roll/roll_interaction.h"

#include "editor/ui/piano_roll/interaction_geometry.h"
#include "editor/ui/piano_roll/timing_boundaries.h"

namespace editor::ui {

// The ui:: qualifier is needed: inside the member, a plain grid_step would find the member itself
// and not the free function.
std::uint32_t RollFrame::grid_step() const {
    return ui::grid_step(args.document.ppq, args.quantize);
}

std::uint32_t RollFrame::pointer_tick(float x) const {
    const std::uint32_t t =
        x_to_tick(args.document, x, layout.grid_left, args.state.scroll_x, args.state.zoom);
    return args.snap_notes ? round_to_grid(t, grid_step()) : t;
}

// Independent of snap_notes: a seek follows the dock settings instead, and its result is a double,
// not a whole tick as in pointer_tick.
double RollFrame::seek_at(float x) const {
    return seek_tick_at(args.document, args.quantize, args.seek_dock, x, layout.grid_left,
                        args.state.scroll_x, args.state.zoom, args.seek_dock_px);
}

// The strip starts at grid_left, so the area below the key column is excluded.
bool RollFrame::in_grid_or_strip(RollPoint p) const {
    const PixelRect strip{layout.grid_left, layout.grid_bottom, layout.max_x, layout.max_y};
    return in_grid(p) || strip.contains_inclusive(p.x, p.y);
}

// The frame is const, yet the state behind its args reference is rewritten here. Both lists are
// cleared in every mode, so leaving Timing leaves no old spans behind.
void build_edge_handles(const RollFrame& frame) {
    PianoRollState& state = frame.args.state;
    const score::ScoreDocument& document = frame.args.document;
    const CanvasLayout& l = frame.layout;
    state.edge_candidates.clear();
    state.timing_spans.clear();
    if (frame.args.mode == EditorMode::Timing) {
        build_timing_spans(frame.args.phone_events, document, frame.axis, l.grid_left, l.max_x,
                           state.timing_spans);
        add_boundary_candidates(state.timing_spans, l.grid_top, l.grid_bottom, state.edge_candidates);
    } else {
        // The range indexes note_order, which in turn indexes document.notes, so the order must be
        // up to date with the notes before this runs. The half width is passed along because a
        // handle reaches beyond its note's end.
        const auto [first, end] = state.visible_note_range(document, l.grid_left, l.max_x, kEdgeHalfWidth,
                                                           state.scroll_x, state.zoom);
        for (std::size_t k = first; k < end; ++k) {
            const score::Note& note = document.notes[state.note_order[k]];
            const bool active = note.channel == document.active_channel;
            if (!frame.args.show_all_voices && !active) {
                continue;
            }
            const float top = l.row_top(note.midi, state.scroll_y);
            // Skips rows wholly below or above the grid; a partly visible row keeps its handles.
            if (top >= l.grid_bottom || l.grid_top >= top + kRowHeight) {
                continue;
            }
            const float x0 = frame.axis.x_of_tick(note.start_tick);
            const float x1 = frame.axis.x_of_tick(note.end_tick);
            const auto add = [&](EdgeSide side, float x) {
                // Each end is tested by itself: a note that starts far left of the grid and ends
                // inside it gets just its right handle.
                if (l.grid_left - kEdgeHalfWidth <= x && x <= l.max_x + kEdgeHalfWidth) {
                    EdgeCandidate c;
                    c.owner = EdgeOwner{EdgeOwner::Kind::NoteEdge, note.id, side, 0};
                    c.top = top;
                    c.bottom = top + kRowHeight;
                    c.lane = note.midi;
                    c.x = x;
                    c.marked = active;
                    state.edge_candidates.push_back(c);
                }
            };
            add(EdgeSide::Left, x0);
            add(EdgeSide::Right, x1);
        }
    }
    // The regions are built from the resolved edges, so this order is fixed, and it must precede
    // track_pointer, which hands the state to hit_test.
    resolve_edges(state.edge_candidates, state.resolved_edges);
    build_hit_regions(state.resolved_edges, state.hit_regions);
}

void track_pointer(RollFrame& frame) {
    PianoRollArgs& args = frame.args;
    PianoRollState& state = args.state;
    const RollPointer& p = frame.pointer;
    frame.live_hit.reset();
    // The canvas position exists only while a button holds the canvas or in the frame it lets go,
    // so mere hovering produces no live hit.
    if (args.mode == EditorMode::Plan && !frame.paste_mode && p.canvas.interact &&
        frame.in_grid(*p.canvas.interact)) {
        frame.live_hit = hit_test(args.document, frame.grid, state, args.show_all_voices,
                                  p.canvas.interact->x, p.canvas.interact->y);
    }
    if (p.primary_pressed) {
        // Latches the hit under the press; later frames keep it until the next press or release. A
        // press on nothing clears it.
        state.hover_note = frame.live_hit ? frame.live_hit->note : score::NoteId{};
        state.hover_hit = frame.live_hit ? std::optional<NoteHit>(frame.live_hit->hit) : std::nullopt;
    }
    // Comes after the press branch, so a press and release within one frame leave hover_hit empty.
    // hover_note keeps its id, hence readers test hover_hit first.
    if (p.primary_released) {
        state.hover_hit.reset(); // the timing latch is cleared after the frame's drags
    }
    if (args.mode == EditorMode::Plan && !frame.paste_mode && !state.drag && frame.live_hit) {
        switch (frame.live_hit->hit) {
        case NoteHit::LeftEdge:
        case NoteHit::RightEdge:
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            break;
        case NoteHit::Body:
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            break;
        case NoteHit::Phoneme:
            break;
        }
    }
    if (frame.paste_mode) {
        // Cancelling wins when both clicks arrive in the same frame.
        if (p.secondary_click) {
            frame.output.paste_cancelled = true;
        } else if (p.primary_click && p.latest && frame.in_grid(*p.latest)) {
            frame.output.paste_at = frame.pointer_tick(p.latest->x);
        }
    }
}

} // namespace editor::ui
