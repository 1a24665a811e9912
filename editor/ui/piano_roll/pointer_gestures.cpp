// Drags on the canvas: Create with the Pencil, Move and Resize with the
// Pointer, box selection on empty canvas, and the end of a Seek drag begun
// on the ruler. Every frame of a drag edits the document from the values
// recorded at its start.
#include "editor/ui/piano_roll/roll_interaction.h"

#include "base/numeric.h"
#include "editor/ui/piano_roll/interaction_geometry.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/timing_boundaries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace editor::ui {

namespace {

inline constexpr Rgba8 kCreateGhost{244, 114, 182, 140};

// Null both when no drag runs and when another kind is held, so callers can chain tests in an
// if/else. The pointer refers into state.drag and is invalid once that is reset.
template <class T> T* drag_as(PianoRollState& state) {
    return state.drag ? std::get_if<T>(&*state.drag) : nullptr;
}

// Chooses the drag from the tool and from what lies under the press. The Pencil always creates;
// the Pointer resizes on a note's edge, moves on its other parts and opens a box on empty canvas.
// Other tools start nothing.
void start_plan_drag(RollFrame& frame, RollPoint press) {
    PianoRollArgs& args = frame.args;
    PianoRollState& state = args.state;
    score::ScoreDocument& document = args.document;
    if (args.tool == EditTool::Pencil) {
        const std::int32_t row = row_of_y(press.y, frame.layout.grid_top, state.scroll_y);
        const std::uint32_t start = frame.pointer_tick(press.x);
        // A Create drag lives only in the state; the document gets no note until end_create.
        state.drag = drag::Create{start, pitch_of_row(row), start + frame.grid_step()};
        return;
    }
    if (args.tool != EditTool::Pointer) {
        return;
    }
    std::optional<NoteHitAt> hit;
    if (state.hover_hit) {
        hit = NoteHitAt{state.hover_note, *state.hover_hit};
    } else {
        hit = hit_test(document, frame.grid, state, args.show_all_voices, press.x, press.y);
    }
    if (!hit) {
        // The box starts with no size, and state.drag stays empty, which the update step requires
        // before it will stretch the box.
        state.box_select = BoxSelect{press.x, press.y, press.x, press.y};
        return;
    }
    if (hit->hit == NoteHit::LeftEdge || hit->hit == NoteHit::RightEdge) {
        const score::Note* note = document.find_note(hit->note);
        if (note == nullptr) {
            return; // removed since the press: nothing to resize
        }
        // Both original ticks are kept, because update_resize recomputes the interval from them on
        // every frame.
        state.drag =
            drag::Resize{hit->note, hit->hit == NoteHit::LeftEdge ? ResizeEdge::Left : ResizeEdge::Right,
                         note->start_tick, note->end_tick};
        args.selection.insert(hit->note);
        return;
    }
    // Grabbing an unselected note makes it the whole selection; grabbing a selected one keeps the
    // selection, so the block moves together.
    if (!args.selection.contains(hit->note)) {
        args.selection.clear();
        args.selection.insert(hit->note);
    }
    drag::Move move;
    move.origin = drag::Point{press.x, press.y};
    move.ids.assign(args.selection.begin(), args.selection.end());
    for (const score::NoteId id : args.selection) {
        // Ids the document no longer has get no record here, and update_move works from these
        // records alone.
        if (const score::Note* note = document.find_note(id)) {
            move.orig.push_back(drag::MovedNote{id, note->start_tick, note->end_tick, note->midi});
        }
    }
    state.drag = std::move(move);
}

// Applies the whole offset since the press to the recorded originals, not a step since the last
// frame, so rounding and snapping never accumulate.
void update_move(RollFrame& frame, const drag::Move& move, RollPoint at) {
    PianoRollArgs& args = frame.args;
    const double raw_dt = frame.axis.tick_at_x(at.x) - frame.axis.tick_at_x(move.origin.x);
    // NaN is caught first because clamp would let it through and converting it to an integer is
    // undefined. The clamp keeps the conversion in range, and trunc drops the fraction towards
    // zero: -239.7 becomes -239.
    std::int32_t dt =
        std::isnan(raw_dt)
            ? 0
            : static_cast<std::int32_t>(std::trunc(std::clamp(raw_dt, -2147483648.0, 2147483647.0)));
    // The sign flips because y grows downwards while a higher pitch lies further up.
    std::int32_t dp = base::saturating_cast<std::int32_t>(
        -base::round_half_away(static_cast<double>(at.y - move.origin.y) / kRowHeight));
    if (frame.pointer.shift) {
        // Widened to 64 bits because the magnitude of -2147483648 does not fit in 32. Equal
        // magnitudes leave both directions free.
        const std::int64_t adt = std::abs(static_cast<std::int64_t>(dt));
        const std::int64_t adp = std::abs(static_cast<std::int64_t>(dp));
        if (adp > adt) {
            dt = 0;
        } else if (adt > adp) {
            dp = 0;
        }
    }
    // Snaps the earliest start of the block and gives all notes the same offset, so their spacing
    // survives. With a grid of 120, s = 100 and dt = 50, n is 150, m is 210, the snapped start is
    // 120 and dt becomes 20. A dt of 0 skips this, so a purely vertical drag does not pull
    // off-grid notes onto the grid.
    if (args.snap_notes && dt != 0 && !move.orig.empty()) {
        std::uint32_t s = std::numeric_limits<std::uint32_t>::max();
        for (const drag::MovedNote& m : move.orig) {
            s = std::min(s, m.start);
        }
        const std::int64_t g = frame.grid_step();
        // Held at 0 or more so that the remainder below rounds correctly and the block's target is
        // not before tick 0.
        const std::int64_t n = std::max<std::int64_t>(static_cast<std::int64_t>(dt) + s, 0);
        const std::int64_t m = n + g / 2;
        dt = base::saturating_cast<std::int32_t>(m - m % g - static_cast<std::int64_t>(s));
    }
    std::vector<score::NoteMove> moves;
    moves.reserve(move.orig.size());
    for (const drag::MovedNote& m : move.orig) {
        // The ticks from the drag's start go in, since dt is measured from them; the note's
        // current ticks already include the last frame's offset.
        moves.push_back(score::NoteMove{m.id, m.start, m.end});
    }
    args.document.move_notes_rigid(moves, dt);
    // The first note of each id, found once for the whole block.
    std::unordered_map<score::NoteId, score::Note*, NoteIdHash> by_id;
    by_id.reserve(args.document.notes.size());
    for (score::Note& note : args.document.notes) {
        // These pointers lead into document.notes, so nothing may add, remove or reorder notes
        // before the loop below is done.
        by_id.emplace(note.id, &note);
    }
    for (const drag::MovedNote& m : move.orig) {
        if (const auto found = by_id.find(m.id); found != by_id.end()) {
            score::Note* note = found->second;
            // Each note is clamped on its own, so a block pushed past the top or bottom row closes
            // up there. Because the pitch is computed from the recorded one, dragging back
            // restores the intervals.
            const std::int64_t pitch = static_cast<std::int64_t>(m.midi) + dp;
            note->midi = static_cast<std::uint8_t>(std::clamp<std::int64_t>(pitch, kBottomPitch, kTopPitch));
        }
    }
}

void update_resize(RollFrame& frame, const drag::Resize& resize, RollPoint at) {
    score::ScoreDocument& document = frame.args.document;
    const std::uint32_t t = frame.pointer_tick(at.x);
    std::uint32_t start = resize.orig_start;
    std::uint32_t end = resize.orig_end;
    if (resize.edge == ResizeEdge::Right) {
        // The right edge stops one tick after the fixed start: with a start of 480 and the pointer
        // at 300, the end is 481.
        end = std::max(t, base::saturating_add<std::uint32_t>(resize.orig_start, 1));
    } else {
        // The left edge stops one tick before the fixed end. Raising the end to at least 1 first
        // keeps the unsigned subtraction from wrapping.
        start = std::min(t, std::max<std::uint32_t>(resize.orig_end, 1) - 1);
    }
    score::Note* note = document.find_note(resize.id);
    if (note == nullptr) {
        return;
    }
    const auto fitted = document.fit_interval(
        note->channel, start, std::max(end, base::saturating_add<std::uint32_t>(start, 1)), resize.id);
    // When the document finds no interval, the note keeps the ticks it got on an earlier frame.
    if (fitted) {
        note->start_tick = fitted->first;
        note->end_tick = fitted->second;
    }
}

// Accepts a drag in either direction and makes the note at least one grid step long: with a step
// of 120, a drag from 480 to 500 gives 480 to 600. The selection changes only if the document
// returns an id.
void end_create(RollFrame& frame, const drag::Create& create) {
    PianoRollArgs& args = frame.args;
    const std::uint32_t lo = std::min(create.start_tick, create.cur_tick);
    const std::uint32_t hi = std::max(create.start_tick, create.cur_tick);
    const std::uint32_t end = std::max(hi, base::saturating_add(lo, frame.grid_step()));
    if (const auto id =
            args.document.add_note_on_channel(lo, end, create.midi, args.document.active_channel)) {
        args.selection.clear();
        args.selection.insert(*id);
    }
}

void end_box(RollFrame& frame, const BoxSelect& box) {
    PianoRollArgs& args = frame.args;
    // A box under 3 pixels in both directions counts as a click: it may seek, and it leaves the
    // selection alone.
    if (std::abs(box.x1 - box.x0) < 3 && std::abs(box.y1 - box.y0) < 3) {
        if (frame.in_grid_or_strip(RollPoint{box.x0, box.y0})) {
            frame.output.seek_tick = frame.seek_at(box.x0);
        }
        return;
    }
    if (!frame.pointer.shift) {
        args.selection.clear();
    }
    const float min_x = std::min(box.x0, box.x1);
    const float max_x = std::max(box.x0, box.x1);
    const float min_y = std::min(box.y0, box.y1);
    const float max_y = std::max(box.y0, box.y1);
    for (const score::Note& note : args.document.notes) {
        if (!args.show_all_voices && note.channel != args.document.active_channel) {
            continue;
        }
        const float top = frame.layout.row_top(note.midi, args.state.scroll_y);
        // Touching the box is enough, edges included; the note need not lie inside it.
        if (top <= max_y && top + kRowHeight >= min_y && frame.axis.x_of_tick(note.start_tick) <= max_x &&
            frame.axis.x_of_tick(note.end_tick) >= min_x) {
            args.selection.insert(note.id);
        }
    }
}

} // namespace

// Start, update and end run in this order within one call, so a drag that starts and stops in the
// same frame still passes through all three.
void handle_drags(RollFrame& frame) {
    PianoRollArgs& args = frame.args;
    PianoRollState& state = args.state;
    const RollPointer& p = frame.pointer;

    // Start.
    if (p.canvas.drag_started && !frame.paste_mode && !args.lyric_target && !frame.ruler_took) {
        // The press position comes first, since the pointer may have moved on by the time the drag
        // is reported.
        const std::optional<RollPoint> press = p.press_origin ? p.press_origin : p.canvas.interact;
        if (press && frame.in_grid(*press)) {
            if (args.mode == EditorMode::Plan) {
                state.drag.reset();
                start_plan_drag(frame, *press);
            }
            // Timing-mode boundary drags are set up by the timing lanes;
            // Pitch mode starts no drag on the canvas.
        }
    }

    // Update.
    if (p.canvas.dragged && p.canvas.interact) {
        const RollPoint at = *p.canvas.interact;
        if (!state.drag && state.box_select) {
            state.box_select->x1 = at.x;
            state.box_select->y1 = at.y;
        } else if (auto* create = drag_as<drag::Create>(state)) {
            create->cur_tick = frame.pointer_tick(at.x);
        } else if (auto* move = drag_as<drag::Move>(state)) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
            update_move(frame, *move, at);
            // Changed start ticks can put the notes out of order. The flag is raised on each such
            // frame, while the sort waits for the drag's end.
            state.note_order_dirty = true;
        } else if (auto* resize = drag_as<drag::Resize>(state)) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            update_resize(frame, *resize, at);
            state.note_order_dirty = true;
        } else if (auto* shift = drag_as<drag::TimingShift>(state)) {
            update_timing_shift(frame, *shift, at.x);
        } else if (drag_as<drag::Seek>(state) != nullptr) {
            frame.output.seek_tick = frame.seek_at(at.x);
        }
    }

    // End.
    if (!(p.canvas.drag_stopped || p.ruler.drag_stopped)) {
        return;
    }
    std::optional<DragState> ended = std::move(state.drag);
    // Moving from an optional leaves it engaged, so it has to be reset for the drag to count as
    // over.
    state.drag.reset();
    if (ended) {
        // Move and Resize need no step here, as their edits are already in the document.
        if (const auto* create = std::get_if<drag::Create>(&*ended)) {
            end_create(frame, *create);
        } else if (std::holds_alternative<drag::Seek>(*ended)) {
            const std::optional<RollPoint> at = p.ruler.interact ? p.ruler.interact : p.canvas.interact;
            if (at) {
                frame.output.seek_tick = frame.seek_at(at->x);
            }
        }
    }
    if (const std::optional<BoxSelect> box = std::exchange(state.box_select, std::nullopt)) {
        end_box(frame, *box);
    }
    // Comes after end_create, so a newly added note is sorted in as well.
    if (args.document.notes.size() >= 2) {
        args.document.sort_notes();
    }
    state.note_order_dirty = true;
}

void paint_drag_previews(const RollFrame& frame, ImDrawList& draw) {
    const PianoRollState& state = frame.args.state;
    const CanvasLayout& l = frame.layout;
    if (state.drag) {
        if (const auto* create = std::get_if<drag::Create>(&*state.drag)) {
            const std::uint32_t lo = std::min(create->start_tick, create->cur_tick);
            const std::uint32_t hi = std::max(create->start_tick, create->cur_tick);
            const float top = l.row_top(create->midi, state.scroll_y);
            // The ghost is 16 pixels tall, from top + 1 to top + 17, and is cut to the grid. One
            // scrolled out of view ends up with no area and is skipped below.
            const ImVec2 min(std::max(frame.axis.x_of_tick(lo), l.grid_left), std::max(top + 1, l.grid_top));
            const ImVec2 max(
                std::min(frame.axis.x_of_tick(std::max(hi, base::saturating_add<std::uint32_t>(lo, 1))),
                         l.max_x),
                std::min(top + 17, l.grid_bottom));
            if (max.x > min.x && max.y > min.y) {
                draw.AddRectFilled(min, max, packed(kCreateGhost), 4.0f);
            }
        }
    }
    if (state.box_select) {
        const BoxSelect& b = *state.box_select;
        const ImVec2 min(std::min(b.x0, b.x1), std::min(b.y0, b.y1));
        const ImVec2 max(std::max(b.x0, b.x1), std::max(b.y0, b.y1));
        stroke_rect_inside(draw, min, max, 0.0f, 1.0f, kAccentBlue);
    }
}

} // namespace editor::ui
