// The ruler's pointer input (seeks and the Seek drag) and the seek of a
// plain click on empty canvas.
#include "editor/ui/piano_roll/roll_interaction.h"

#include "editor/ui/piano_roll/tempo_ruler_menu.h"

namespace editor::ui {

void handle_ruler(RollFrame& frame) {
    PianoRollArgs& args = frame.args;
    PianoRollState& state = args.state;
    const RollPointer& p = frame.pointer;
    const CanvasLayout& l = frame.layout;
    const PixelRect strip{l.min_x, l.min_y, l.max_x, l.ruler_bottom};
    const std::optional<RollPoint> at = p.ruler.interact;
    // True only when a position exists, which is what allows the branches below to dereference it
    // after testing in_ruler.
    frame.in_ruler = at && strip.contains_inclusive(at->x, at->y);
    // Sampled before a new drag can be stored, so it means a Seek from an earlier frame. Such a
    // drag goes on outside the strip.
    const bool seeking = state.drag && std::holds_alternative<drag::Seek>(*state.drag);
    if (frame.in_ruler || seeking) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    const bool ruler_click = p.ruler.clicked && p.primary_click;
    frame.ruler_took =
        seeking || (frame.in_ruler && (ruler_click || p.ruler.dragged || p.ruler.drag_started));
    // Runs ahead of the early return, so it is called during paste and lyric entry too, and after
    // ruler_took has its first value.
    handle_tempo_ruler(frame);
    if (frame.paste_mode || args.lyric_target) {
        return;
    }
    if (p.ruler.drag_started && !p.ctrl && frame.in_ruler) {
        state.drag = drag::Seek{};
        state.box_select.reset();
        frame.output.seek_tick = frame.seek_at(at->x);
        frame.ruler_took = true;
    } else if (seeking && (p.ruler.dragged || p.ruler.button_down)) {
        // A held button may have no valid position; the frame then sends no seek.
        if (at) {
            frame.output.seek_tick = frame.seek_at(at->x);
        }
    } else if (frame.in_ruler && ruler_click && !p.primary_double_click && !p.ctrl) {
        frame.output.seek_tick = frame.seek_at(at->x);
    }
}

// Relies on live_hit from track_pointer and in_ruler from handle_ruler, so both must have run in
// this frame. A click on a note or during a drag is left alone.
void seek_on_empty_click(RollFrame& frame) {
    const PianoRollArgs& args = frame.args;
    const RollPointer& p = frame.pointer;
    if (frame.paste_mode || !(p.canvas.clicked && p.primary_click) || args.tool != EditTool::Pointer ||
        frame.live_hit || args.state.drag || frame.in_ruler || !p.canvas.interact) {
        return;
    }
    if (frame.in_grid_or_strip(*p.canvas.interact)) {
        frame.output.seek_tick = frame.seek_at(p.canvas.interact->x);
    }
}

} // namespace editor::ui
