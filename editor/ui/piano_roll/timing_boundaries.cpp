/*
 * Turns the boundaries between neighbouring phones into lines that can be seen, picked and dragged
 * in timing mode. Building the spans turns the phone events into pixel positions, from which come
 * both the edge candidates for hit testing and the painted strokes. Pointer input looks up a
 * boundary in the state's hit regions, then focuses it, resets it or begins a drag that records
 * its targets. While the drag lasts, each update writes clamped offsets into the notes'
 * timing_boundary_offsets, and the frame's output is flagged as edited when a stored value
 * changes.
 */
#include "editor/ui/piano_roll/timing_boundaries.h"

#include "base/numeric.h"
#include "editor/phoneme/apply_scope.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/timing_lanes.h"
#include "editor/ui/piano_roll/visible_event_range.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {

// Slack in pixels on either side of the grid, used both for choosing the visible events and for
// dropping spans that lie outside.
inline constexpr float kBoundaryMargin = 18.0f;
inline constexpr std::int64_t kJoinTolerance100ns = 10'000; // 1 ms
inline constexpr Rgba8 kLooseBoundary = rgb_hex(0x64748B);
inline constexpr Rgba8 kGapBand = rgb_hex(0x94A3B8);

bool within_join_tolerance(std::int64_t a, std::int64_t b) {
    // The subtraction is done in unsigned arithmetic, where the distance between two signed values
    // fits even if their signed difference would overflow: for -5 and 10 it gives 15. A distance
    // of exactly 1 ms still counts as joined.
    const std::uint64_t distance = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                         : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    return distance <= static_cast<std::uint64_t>(kJoinTolerance100ns);
}

std::optional<TimingPhone> boundary_at(const PianoRollState& state, RollPoint p) {
    // The first matching region wins, so where boundaries overlap the order of hit_regions decides
    // which one is picked.
    for (const HitRegion& region : state.hit_regions) {
        if (region.owner.kind == EdgeOwner::Kind::PhoneBoundary && region.contains(p.x, p.y)) {
            return TimingPhone{region.owner.note, region.owner.phone_index};
        }
    }
    return std::nullopt;
}

std::optional<TimingPhone> highlighted_boundary(const PianoRollState& state) {
    // The boundary being dragged takes precedence over the focused one. A drag of another kind
    // falls through to the focus.
    if (state.drag) {
        if (const auto* shift = std::get_if<drag::TimingShift>(&*state.drag)) {
            return TimingPhone{shift->note_id, shift->phone_index};
        }
    }
    return state.focused_timing_phone;
}

std::vector<std::pair<score::NoteId, std::uint64_t>> boundary_targets(const PianoRollArgs& args,
                                                                      const TimingPhone& chosen) {
    // Shared by the reset and the drag, so that both act on the same set of phones for the current
    // apply scope.
    return phoneme::phone_apply_targets(args.document, args.phone_events, chosen.first, chosen.second,
                                        args.state.apply_scope);
}

// The double-click reset: every target's stored offset back to 0.
void reset_boundary(RollFrame& frame, const TimingPhone& chosen) {
    PianoRollArgs& args = frame.args;
    for (const auto& [id, position] : boundary_targets(args, chosen)) {
        score::Note* note = args.document.find_note(id);
        // A position past the end of the vector already means offset 0, so there is nothing to
        // reset. The size is read again for each target because storing a 0 can shorten the
        // vector.
        if (note != nullptr && position < note->timing_boundary_offsets.size() &&
            store_timing_offset(*note, static_cast<std::size_t>(position), 0)) {
            frame.output.edited = true;
        }
    }
}

void start_timing_shift(RollFrame& frame) {
    PianoRollArgs& args = frame.args;
    PianoRollState& state = args.state;
    const RollPointer& p = frame.pointer;
    // Prefers the point of the press, since the pointer may have moved off the boundary by the
    // time the drag is recognised.
    const std::optional<RollPoint> origin = p.press_origin ? p.press_origin : p.canvas.interact;
    if (!origin) {
        return;
    }
    const std::optional<TimingPhone> candidate = boundary_at(state, *origin);
    // The boundary taken at the press wins over whatever lies under the origin now.
    const std::optional<TimingPhone> chosen =
        state.priority_timing_phone ? state.priority_timing_phone : candidate;
    if (!chosen) {
        return;
    }
    drag::TimingShift shift;
    shift.note_id = chosen->first;
    shift.phone_index = chosen->second;
    shift.origin_x = origin->x;
    if (const score::Note* note = args.document.find_note(chosen->first)) {
        // If no offset is stored at this position, orig_offset keeps its default.
        if (chosen->second < note->timing_boundary_offsets.size()) {
            shift.orig_offset = note->timing_boundary_offsets[chosen->second];
        }
    }
    // The targets are fixed at the start of the drag, so a later change of the apply scope does
    // not alter which phones it moves.
    for (const auto& [id, position] : boundary_targets(args, *chosen)) {
        shift.targets.emplace_back(id, static_cast<std::size_t>(position));
    }
    state.focused_timing_phone = chosen;
    // Focusing a boundary drops the note selection, here as in the click handling.
    args.selection.clear();
    state.drag = std::move(shift);
}

} // namespace

// The label alone is not enough: "pau" and "sil" must also be synthetic or have the Breath role,
// and "br" must have the Breath role.
bool is_pause_like(const phoneme::PhoneEvent& event) {
    if (event.label == "pau" || event.label == "sil") {
        return is_synthetic_phone(event) || event.role == phoneme::PhoneRole::Breath;
    }
    return event.label == "br" && event.role == phoneme::PhoneRole::Breath;
}

void build_timing_spans(std::span<const phoneme::PhoneEvent> events, const score::ScoreDocument& document,
                        const TimeAxis& axis, float grid_left, float max_x, std::vector<TimingSpan>& spans) {
    spans.clear();
    const std::size_t n = events.size();
    if (n == 0) {
        return;
    }
    // Finds the last event that is not a pause, so that trailing pauses get no boundary. For k, o,
    // pau the limit is 1, which leaves the single pair k-o. If every event is a pause the limit
    // stays at n - 1, and the loop below skips each pair.
    std::size_t limit = n - 1;
    for (std::size_t k = n; k > 0; --k) {
        if (!is_pause_like(events[k - 1])) {
            limit = k - 1;
            break;
        }
    }
    auto [first, end] =
        visible_event_range(events, document, grid_left, max_x, axis.scroll_x, axis.zoom, kBoundaryMargin);
    // Also keeps events[i + 1] in range, because the limit is at most n - 1.
    end = std::min(end, limit);
    for (std::size_t i = first; i < end; ++i) {
        const phoneme::PhoneEvent& left = events[i];
        const phoneme::PhoneEvent& right = events[i + 1];
        if (is_pause_like(left) && is_pause_like(right)) {
            continue;
        }
        // A boundary belongs to the phone on its right: that phone's note and source index
        // identify it in hit tests, focus and drags. Without a note reference that parses there is
        // nothing to edit, so no span is made.
        const std::optional<std::uint64_t> note_id = phoneme::parse_note_ref(right.note_ref);
        if (!note_id) {
            continue;
        }
        TimingSpan span;
        span.note_id = score::NoteId{*note_id};
        span.phone_index = static_cast<std::size_t>(right.source_index);
        span.left_event = i;
        span.right_event = i + 1;
        span.tick = axis.tick_of_time(right.start);
        span.left_end_x = axis.x_of_time(left.end);
        // Derived from the tick just computed, which saves a second time-to-tick conversion.
        span.right_start_x = axis.x_of_tick(span.tick);
        span.boundary_x = span.right_start_x;
        span.base_x = axis.x_of_time(right.source_start);
        // An edited boundary can lie far from its base position, so the span is kept if any part
        // of the stretch between its three positions comes near the grid. With grid_left at 100, a
        // stretch ending at 82 is kept and one ending at 81 is dropped.
        const float lo = std::min({span.left_end_x, span.right_start_x, span.base_x});
        const float hi = std::max({span.left_end_x, span.right_start_x, span.base_x});
        if (hi < grid_left - kBoundaryMargin || lo > max_x + kBoundaryMargin) {
            continue;
        }
        span.role = right.role;
        // Touching either in the source times or in the edited ones is enough. Phones that touched
        // in the source therefore stay joined, and get no gap band, even after an edit moves them
        // apart.
        span.joined = within_join_tolerance(right.source_start, left.source_end) ||
                      within_join_tolerance(right.start, left.end);
        // A change to the right phone's end counts too, so a span can be marked as edited although
        // its boundary line has not moved.
        span.edited =
            right.start != right.source_start || left.end != left.source_end || right.end != right.source_end;
        spans.push_back(span);
    }
}

void add_boundary_candidates(std::span<const TimingSpan> spans, float top, float bottom,
                             std::vector<EdgeCandidate>& candidates) {
    for (const TimingSpan& span : spans) {
        EdgeCandidate c;
        // The note id and phone index stored here are what boundary_at hands back once the
        // candidate has become a hit region of this kind.
        c.owner = EdgeOwner{EdgeOwner::Kind::PhoneBoundary, span.note_id, EdgeSide::Left, span.phone_index};
        c.top = top;
        c.bottom = bottom;
        c.lane = -1;
        c.x = span.boundary_x;
        c.half_width = kEdgeHalfWidth;
        c.marked = span.edited;
        candidates.push_back(c);
    }
}

BoundaryStroke boundary_stroke(const TimingSpan& span, bool highlighted, double playhead_tick) {
    // A joined boundary takes the colour of the phone on its right, a loose one a neutral grey.
    const Rgba8 c = span.joined ? role_color(span.role) : kLooseBoundary;
    if (highlighted) {
        return BoundaryStroke{2.8f, with_alpha(c, 255), with_alpha(c, 85)};
    }
    std::uint32_t a = 0;
    float width = 0;
    if (span.edited) {
        width = 2.2f;
        a = 230;
    } else {
        width = 1.5f;
        // An unedited boundary brightens while the playhead is within one tick of its start: a
        // boundary at tick 100 does so from 100 up to but not including 101.
        a = span.tick <= playhead_tick && playhead_tick < span.tick + 1 ? 200 : 160;
    }
    return BoundaryStroke{width, with_alpha(c, static_cast<std::uint8_t>(a)),
                          with_alpha(c, static_cast<std::uint8_t>(a * 171 / 512))};
}

void paint_timing_boundaries(const RollPaint& paint) {
    const CanvasLayout& l = paint.layout;
    ImDrawList& draw = paint.draw;
    const float h = l.grid_height();
    const std::optional<TimingPhone> highlight = highlighted_boundary(paint.state);
    // The spans hold pixel positions, so they must have been built with the same scroll and zoom
    // as the frame being painted.
    for (const TimingSpan& span : paint.state.timing_spans) {
        const bool highlighted =
            highlight && highlight->first == span.note_id && highlight->second == span.phone_index;
        const BoundaryStroke s = boundary_stroke(span, highlighted, paint.args.playhead_tick);
        // The band marks a visible gap between two phones. Both ends are cut to the grid, and what
        // is left must still be wider than half a pixel.
        if (!span.joined && span.right_start_x - span.left_end_x > 2) {
            const float a = std::max(span.left_end_x, l.grid_left);
            const float b = std::min(span.right_start_x, l.max_x);
            if (b - a > 0.5f) {
                draw.AddRectFilled(ImVec2(a, l.grid_top), ImVec2(b, l.grid_bottom),
                                   packed(with_alpha(kGapBand, highlighted ? 70 : 40)));
            }
        }
        const float bx = span.boundary_x;
        // A shift of 0.75 pixels or less is drawn as one straight line, since the base and the
        // moved line would fall on each other.
        if (span.edited && std::fabs(bx - span.base_x) > 0.75f) {
            draw.AddLine(ImVec2(span.base_x, l.grid_top), ImVec2(span.base_x, l.grid_bottom), packed(s.faint),
                         1.0f);
            // The stroke leaves the base position at the top, runs straight down for a fifth of
            // the height, slants across by three tenths and goes on at the edited position. For a
            // grid 500 pixels high the slant lies between 100 and 150.
            const ImVec2 path[] = {ImVec2(span.base_x, l.grid_top),
                                   ImVec2(span.base_x, l.grid_top + 0.2f * h),
                                   ImVec2(bx, l.grid_top + 0.3f * h), ImVec2(bx, l.grid_bottom)};
            for (int k = 0; k < 3; ++k) {
                draw.AddLine(path[k], path[k + 1], packed(s.stroke), s.width);
            }
        } else {
            draw.AddLine(ImVec2(bx, l.grid_top), ImVec2(bx, l.grid_bottom), packed(s.stroke), s.width);
        }
        // A foot 10 pixels wide at the bottom of the grid, centred on the boundary's current
        // position.
        draw.AddLine(ImVec2(bx - 5, l.grid_bottom - 2), ImVec2(bx + 5, l.grid_bottom - 2), packed(s.stroke),
                     s.width);
    }
}

void handle_timing_input(RollFrame& frame) {
    PianoRollArgs& args = frame.args;
    PianoRollState& state = args.state;
    const RollPointer& p = frame.pointer;
    // Leaves the pointer alone outside timing mode, while a lyric target is set, and when the
    // ruler has already taken the input.
    if (args.mode != EditorMode::Timing || args.lyric_target || frame.ruler_took) {
        return;
    }
    if (p.canvas.interact && frame.in_grid(*p.canvas.interact)) {
        const std::optional<TimingPhone> hovered = boundary_at(state, *p.canvas.interact);
        if (p.primary_pressed) {
            // Set on each press in the grid, to nothing if the press misses, so a boundary from an
            // earlier press does not carry over.
            state.priority_timing_phone = hovered;
        }
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        }
        const std::optional<TimingPhone> chosen =
            state.priority_timing_phone ? state.priority_timing_phone : hovered;
        // Tested before the single click, so a double click resets the offsets without also
        // running the single-click branch. A double click on no boundary leaves the focus as it
        // was.
        if (p.canvas.clicked && p.primary_double_click) {
            if (chosen) {
                state.focused_timing_phone = chosen;
                args.selection.clear();
                reset_boundary(frame, *chosen);
            }
        } else if (p.canvas.clicked && p.primary_click && !state.drag) {
            if (chosen) {
                state.focused_timing_phone = chosen;
                args.selection.clear();
            } else {
                state.focused_timing_phone.reset();
            }
        }
    }
    // Outside the grid test above, because the pointer may have left the grid when the drag
    // starts. The press origin decides which boundary is meant.
    if (p.canvas.drag_started) {
        start_timing_shift(frame);
    }
}

std::int32_t requested_timing_offset(double now_tick, double start_tick, std::int32_t orig_offset) {
    // Rounds down, not towards zero: from tick 100 to 97.5 the delta is -3, and an original offset
    // of 10 becomes 7. Both the cast and the sum saturate, so a huge distance cannot wrap around.
    const std::int32_t delta = base::saturating_cast<std::int32_t>(std::floor(now_tick - start_tick));
    return base::saturating_add(delta, orig_offset);
}

// Returns whether the stored offsets changed. Positions past the end of the vector stand for 0, so
// writing 0 there changes nothing, while another value first fills the gap: storing 4 at position
// 2 of [3] gives [3, 0, 4].
bool store_timing_offset(score::Note& note, std::size_t position, std::int32_t value) {
    std::vector<std::int32_t>& offsets = note.timing_boundary_offsets;
    if (position >= offsets.size()) {
        if (value == 0) {
            return false;
        }
        offsets.resize(position + 1, 0);
    } else if (offsets[position] == value) {
        return false;
    }
    offsets[position] = value;
    // Trailing zeros are dropped so that equal offsets have one stored form: setting position 1 of
    // [0, 5] to 0 leaves an empty vector.
    while (!offsets.empty() && offsets.back() == 0) {
        offsets.pop_back();
    }
    return true;
}

void update_timing_shift(RollFrame& frame, const drag::TimingShift& shift, float x) {
    PianoRollArgs& args = frame.args;
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // Measured from the drag's origin each time rather than from the last update, so repeated
    // updates do not add up and moving back to the origin asks for the original offset again.
    const std::int32_t requested = requested_timing_offset(
        frame.axis.tick_at_x(x), frame.axis.tick_at_x(shift.origin_x), shift.orig_offset);
    // Every target is asked for the same absolute offset, based on the grabbed phone, and each is
    // then clamped on its own, so the stored values can differ.
    for (const auto& [id, position] : shift.targets) {
        const std::int32_t value =
            phoneme::clamp_timing_offset(args.document, args.phone_events, id.value, position, requested);
        score::Note* note = args.document.find_note(id);
        // Looked up by id on each update, so a note that is no longer found is passed over.
        if (note != nullptr && store_timing_offset(*note, position, value)) {
            frame.output.edited = true;
        }
    }
}

} // namespace editor::ui
