/*
 * Paints a diagnostic layer over the piano roll and formats its status text, reading what earlier
 * steps of the frame left in PianoRollState and changing none of it. paint_debug_overlay outlines
 * the canvas zones, runs the Timing or the Plan diagnostics by mode, then adds the box selection,
 * the latched hit, the playhead label and the panel. Both diagnostics read the same resolved_edges
 * and keep just the owner kind of their mode. A draw list paints in call order, so the panel comes
 * last to stay readable.
 */
#include "editor/ui/piano_roll/roll_debug_overlay.h"

#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/roll_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace editor::ui {

namespace {

inline constexpr float kOverlayLabel = 10.0f;

std::string_view hit_name(NoteHit hit) {
    switch (hit) {
    case NoteHit::Body:
        return "Body";
    case NoteHit::LeftEdge:
        return "LeftEdge";
    case NoteHit::RightEdge:
        return "RightEdge";
    case NoteHit::Phoneme:
        return "Phoneme";
    }
    // Reached only by a value outside the four enumerators; with no default case, a compiler can
    // still warn when NoteHit grows.
    return "Body";
}

// Tests the alternatives of the drag one after another and formats the first that matches: a Move
// holding three ids gives "Move x3", and no drag gives "none".
std::string drag_text(const std::optional<DragState>& drag) {
    if (!drag) {
        return "none";
    }
    if (std::holds_alternative<drag::Create>(*drag)) {
        return "Create";
    }
    if (const auto* move = std::get_if<drag::Move>(&*drag)) {
        return fmt::format("Move x{}", move->ids.size());
    }
    if (const auto* resize = std::get_if<drag::Resize>(&*drag)) {
        return fmt::format("Resize n{} {}", resize->id.value,
                           resize->edge == ResizeEdge::Left ? "Left" : "Right");
    }
    if (const auto* shift = std::get_if<drag::TimingShift>(&*drag)) {
        return fmt::format("Timing n{}[{}] off={}", shift->note_id.value, shift->phone_index,
                           shift->orig_offset);
    }
    // The fallback without a test of its own: a new alternative of DragState would read as "Seek"
    // until it gets a branch above.
    return "Seek";
}

// [a, b] clipped to `clip`; false when nothing is left.
bool clip_rect(ImVec2& a, ImVec2& b, const PixelRect& clip) {
    // The corners are overwritten even when the result is false, so a caller must drop them then.
    // With clip.left at 40, a span of 10 to 50 becomes 40 to 50, while 10 to 40 becomes 40 to 40
    // and counts as empty.
    a.x = std::max(a.x, clip.left);
    a.y = std::max(a.y, clip.top);
    b.x = std::min(b.x, clip.right);
    b.y = std::min(b.y, clip.bottom);
    return a.x < b.x && a.y < b.y;
}

// Neighbouring zones share borders (keys and roll meet at grid_left), so each is stroked inside
// its own rectangle and the outlines lie side by side. The strip between ruler_bottom and grid_top
// belongs to none of them.
void paint_zones(const RollPaint& paint, const ImFont& font) {
    const CanvasLayout& l = paint.layout;
    ImDrawList& draw = paint.draw;
    stroke_rect_outside(draw, ImVec2(l.min_x, l.min_y), ImVec2(l.max_x, l.max_y), 0, 1.0f,
                        Rgba8{100, 116, 139, 120});
    struct Zone {
        ImVec2 min;
        ImVec2 max;
        float width;
        Rgba8 outline;
        std::string_view label;
        Rgba8 label_colour;
        ImVec2 offset;
    };
    const Zone zones[] = {
        {ImVec2(l.min_x, l.min_y), ImVec2(l.max_x, l.ruler_bottom), 1.5f, Rgba8{59, 130, 246, 200},
         "ruler (seek)", rgb_hex(0x3B82F6), ImVec2(4, 2)},
        {ImVec2(l.min_x, l.grid_top), ImVec2(l.grid_left, l.grid_bottom), 1.0f, Rgba8{100, 116, 139, 180},
         "keys", rgb_hex(0x64748B), ImVec2(4, 4)},
        {ImVec2(l.grid_left, l.grid_top), ImVec2(l.max_x, l.grid_bottom), 1.5f, Rgba8{16, 185, 129, 200},
         "roll", rgb_hex(0x10B981), ImVec2(4, 4)},
        {ImVec2(l.min_x, l.grid_bottom), ImVec2(l.max_x, l.max_y), 1.5f, Rgba8{236, 72, 153, 200}, "PHONES",
         rgb_hex(0xEC4899), ImVec2(4, 2)},
    };
    for (const Zone& z : zones) {
        stroke_rect_inside(draw, z.min, z.max, 0, z.width, z.outline);
        draw_text(draw, font, kOverlayLabel, ImVec2(z.min.x + z.offset.x, z.min.y + z.offset.y),
                  TextAnchor::LeftTop, z.label_colour, z.label);
    }
}

void paint_timing_diagnostics(const RollPaint& paint, const ImFont& mono) {
    const CanvasLayout& l = paint.layout;
    ImDrawList& draw = paint.draw;
    const PianoRollState& state = paint.state;
    // Spans hold indices into phone_events; one past its end yields "?" instead of an
    // out-of-bounds read.
    const auto label_of = [&](std::size_t index) -> std::string_view {
        return index < paint.args.phone_events.size() ? std::string_view(paint.args.phone_events[index].label)
                                                      : "?";
    };
    for (const TimingSpan& span : state.timing_spans) {
        // The two ends may come in either order, so they are sorted before the gap between them is
        // shaded.
        if (!span.joined) {
            const float a = std::min(span.left_end_x, span.right_start_x);
            const float b = std::max(span.left_end_x, span.right_start_x);
            draw.AddRectFilled(ImVec2(a, l.grid_top), ImVec2(b, l.grid_bottom),
                               packed(Rgba8{148, 163, 184, 30}));
        }
        draw.AddLine(ImVec2(span.boundary_x, l.grid_top), ImVec2(span.boundary_x, l.grid_bottom),
                     packed(Rgba8{37, 99, 235, 160}), 1.0f);
        // The unedited position gets its own line only when it is more than half a pixel away: a
        // boundary at 120.3 over a base of 120 shows one line, at 121 two.
        if (std::fabs(span.boundary_x - span.base_x) > 0.5f) {
            draw.AddLine(ImVec2(span.base_x, l.grid_top), ImVec2(span.base_x, l.grid_bottom),
                         packed(Rgba8{148, 163, 184, 140}), 1.0f);
        }
        const bool focused = state.focused_timing_phone &&
                             state.focused_timing_phone->first == span.note_id &&
                             state.focused_timing_phone->second == span.phone_index;
        // Text is limited to focused or edited spans, so that dense phones don't bury the grid. A
        // boundary at 103.5 with a base of 100 reports delta_px=3.5.
        if (focused || span.edited) {
            const std::string text =
                fmt::format("n{}[{}] {}|{}  {}  delta_px={}", span.note_id.value, span.phone_index,
                            label_of(span.left_event), label_of(span.right_event),
                            span.joined ? "edge" : "gap", span.boundary_x - span.base_x);
            // With the bottom-left anchor the text grows upwards from just below grid_top, leaving
            // the grid itself nearly free.
            draw_text(draw, mono, 9.0f, ImVec2(span.boundary_x + 3, l.grid_top + 2), TextAnchor::LeftBottom,
                      focused ? rgb_hex(0xDC2626) : rgb_hex(0x334155), text);
        }
    }
    const PixelRect grid{l.grid_left, l.grid_top, l.max_x, l.grid_bottom};
    for (const ResolvedEdge& edge : state.resolved_edges) {
        // The negated comparison drops NaN coordinates along with empty and inverted edges.
        if (edge.owner.kind != EdgeOwner::Kind::PhoneBoundary || !(edge.left < edge.right)) {
            continue;
        }
        ImVec2 a(edge.left, edge.top);
        ImVec2 b(edge.right, edge.bottom);
        if (!clip_rect(a, b, grid)) {
            continue;
        }
        draw.AddRectFilled(a, b, packed(Rgba8{37, 99, 235, 42}));
        stroke_rect_inside(draw, a, b, 0, 3.0f, edge.trimmed ? rgb_hex(0xDC2626) : Rgba8{37, 99, 235, 230});
    }
}

void paint_plan_diagnostics(const RollPaint& paint, const ImFont& mono) {
    const CanvasLayout& l = paint.layout;
    ImDrawList& draw = paint.draw;
    const PianoRollArgs& args = paint.args;
    const PixelRect grid{l.grid_left, l.grid_top, l.max_x, l.grid_bottom};
    // Walks all notes, not just the visible range, and lets clip_rect discard those outside the
    // grid. The voice filter matches the one in build_edge_handles, so outlines and handles cover
    // the same voices.
    for (const score::Note& note : args.document.notes) {
        if (!args.show_all_voices && note.channel != args.document.active_channel) {
            continue;
        }
        const float top = l.row_top(note.midi, paint.state.scroll_y);
        const float x0 = paint.axis.x_of_tick(note.start_tick);
        ImVec2 a(x0, top + 1);
        // At least 4 px wide, so a note that zoom shrinks to 1 px can still be seen.
        ImVec2 b(std::max(paint.axis.x_of_tick(note.end_tick), x0 + 4), top + 17);
        if (clip_rect(a, b, grid)) {
            stroke_rect_inside(draw, a, b, 2.0f, 2.0f, Rgba8{16, 185, 129, 220});
        }
    }
    for (const ResolvedEdge& edge : paint.state.resolved_edges) {
        if (edge.owner.kind != EdgeOwner::Kind::NoteEdge) {
            continue;
        }
        ImVec2 a(edge.left, edge.top);
        ImVec2 b(edge.right, edge.bottom);
        if (!clip_rect(a, b, grid)) {
            continue;
        }
        draw.AddRectFilled(a, b, packed(Rgba8{234, 88, 12, 72}));
        stroke_rect_inside(draw, a, b, 0, 3.0f, edge.trimmed ? rgb_hex(0xDC2626) : rgb_hex(0xEA580C));
        // The label hangs on the clipped corner, so it starts inside the grid even when the handle
        // begins left of it.
        const std::string text = fmt::format("{} n{}{}", edge.owner.side == EdgeSide::Left ? "HEAD" : "TAIL",
                                             edge.owner.note.value, edge.trimmed ? " [clip]" : "");
        draw_text(draw, mono, 8.0f, ImVec2(a.x + 2, a.y + 2), TextAnchor::LeftTop, rgb_hex(0x9A3412), text);
    }
}

} // namespace

std::array<std::string, 4> debug_panel_lines(const PianoRollArgs& args, const PianoRollState& state) {
    std::string selection;
    for (const score::NoteId id : args.selection) {
        // The separator depends on whether anything was written yet: ids 3 and 5 give "n3,n5".
        fmt::format_to(std::back_inserter(selection), "{}n{}", selection.empty() ? "" : ",", id.value);
    }
    const std::string focus = state.focused_timing_phone
                                  ? fmt::format("n{}[{}]", state.focused_timing_phone->first.value,
                                                state.focused_timing_phone->second)
                                  : std::string("-");
    std::size_t edited_notes = 0;
    for (const score::Note& note : args.document.notes) {
        const bool offsets =
            std::any_of(note.timing_boundary_offsets.begin(), note.timing_boundary_offsets.end(),
                        [](std::int32_t v) { return v != 0; });
        // The conditional takes the whole "or" as its condition, so a note adds one at most,
        // however many of its boundaries are moved and whether or not it is nudged too.
        edited_notes += note.timing_nudge_ticks != 0 || offsets ? 1 : 0;
    }
    // The channel is shown counted from one, so a stored 0 reads "ch=1". An empty selection shows
    // as "-".
    return {
        fmt::format("mode={} tool={}  snap={} q={}", editor_mode_name(args.mode), edit_tool_name(args.tool),
                    args.snap_notes, score::quantize_name(args.quantize)),
        fmt::format("play={:.1f} {}  scroll=({},{})  px/tick={:.3f}", args.playhead_tick,
                    args.playing ? "PLAY" : "stop", state.scroll_x, state.scroll_y, state.zoom),
        fmt::format("sel=[{}]  tnode={}  drag={}  phones={}  t-edits={}", selection.empty() ? "-" : selection,
                    focus, drag_text(state.drag), args.phone_events.size(), edited_notes),
        fmt::format("notes={}  ch={}  F12=debug", args.document.notes.size(),
                    static_cast<unsigned>(args.document.active_channel.value) + 1),
    };
}

void paint_debug_overlay(const RollPaint& paint, const ImFont& mono) {
    const CanvasLayout& l = paint.layout;
    ImDrawList& draw = paint.draw;
    const PianoRollArgs& args = paint.args;
    const PianoRollState& state = paint.state;
    paint_zones(paint, mono);
    if (args.mode == EditorMode::Timing) {
        paint_timing_diagnostics(paint, mono);
    } else if (args.mode == EditorMode::Plan) {
        paint_plan_diagnostics(paint, mono);
    }
    if (state.box_select) {
        const BoxSelect& b = *state.box_select;
        // A box can be dragged in any direction, so its corners are sorted first: x0=80 and x1=30
        // give a left side of 30.
        const ImVec2 a(std::min(b.x0, b.x1), std::min(b.y0, b.y1));
        const ImVec2 c(std::max(b.x0, b.x1), std::max(b.y0, b.y1));
        draw.AddRectFilled(a, c, packed(Rgba8{14, 165, 233, 45}));
        stroke_rect_inside(draw, a, c, 0, 3.0f, rgb_hex(0x0369A1));
        draw_text(draw, mono, kOverlayLabel, ImVec2(a.x + 3, a.y + 3), TextAnchor::LeftTop, rgb_hex(0x0369A1),
                  "box-select");
    }
    if (state.hover_hit) {
        // The latched id is looked up anew, since the note may have left the document; without a
        // match nothing is drawn.
        if (const score::Note* note = args.document.find_note(state.hover_note)) {
            const float top = l.row_top(note->midi, state.scroll_y);
            const float x0 = paint.axis.x_of_tick(note->start_tick);
            stroke_rect_outside(draw, ImVec2(x0, top),
                                ImVec2(std::max(paint.axis.x_of_tick(note->end_tick), x0 + 4), top + 18),
                                2.0f, 2.0f, Rgba8{239, 68, 68, 220});
            const std::string text = fmt::format("hit n{} {}", note->id.value, hit_name(*state.hover_hit));
            draw_text(draw, mono, kOverlayLabel, ImVec2(x0, top - 12), TextAnchor::LeftBottom,
                      rgb_hex(0xDC2626), text);
        }
    }
    const float play_x = paint.axis.x_of_tick(args.playhead_tick);
    if (l.min_x <= play_x && play_x <= l.max_x) {
        const std::string text = fmt::format("play {:.1f}", args.playhead_tick);
        draw_text(draw, mono, kOverlayLabel, ImVec2(play_x + 4, l.min_y + 14), TextAnchor::LeftTop, kRed,
                  text);
    }
    const float first_x = l.grid_left + 6;
    float first_y = l.grid_bottom - 58;
    if (args.mode == EditorMode::Timing) {
        // In a low grid the panel stops climbing 20 px below grid_top: with the grid from 100 to
        // 140, the first line sits at 120 rather than 84.
        first_y = std::max(l.grid_bottom - 56, l.grid_top + 20);
    }
    draw.AddRectFilled(ImVec2(first_x - 4, first_y - 4), ImVec2(first_x - 4 + 420, first_y - 4 + 56),
                       packed(Rgba8{15, 23, 42, 200}), 4.0f);
    const std::array<std::string, 4> lines = debug_panel_lines(args, state);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        draw_text(draw, mono, kOverlayLabel, ImVec2(first_x, first_y + 12.0f * static_cast<float>(k)),
                  TextAnchor::LeftTop, rgb_hex(0xE2E8F0), lines[k]);
    }
}

} // namespace editor::ui
