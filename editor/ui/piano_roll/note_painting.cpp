/*
 * Draws the notes of the visible range and the slur arcs between them. Both painters walk
 * note_order over the same index range and pass over voices that are not shown, so the order in
 * that cache decides which note covers which and which slur start meets which stop. The slur pass
 * carries one open start along until a stop arrives; the note pass finishes the body, chips, lyric
 * and breath mark of one note before going on to the next. Apart from the draw list, nothing is
 * changed.
 */
#include "editor/ui/piano_roll/canvas_painting.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/roll_text.h"

#include "base/numeric.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {

// These two colours go to packed() as they are, unlike the translucent greys further down, which
// are written premultiplied and converted first.
inline constexpr Rgba8 kOtherVoiceFill{244, 114, 182, 70};
inline constexpr Rgba8 kHalo{219, 39, 119, 90};

bool shown(const RollPaint& p, const score::Note& note) {
    return p.args.show_all_voices || note.channel == p.args.document.active_channel;
}

// Whether both ends of a segment lie beyond the same edge of the grid area.
bool beyond_one_edge(const CanvasLayout& l, ImVec2 a, ImVec2 b) {
    // A cheap test that drops only segments certain to lie outside. One that passes a corner of
    // the grid without entering it is still drawn.
    return (a.x < l.grid_left && b.x < l.grid_left) || (a.x > l.max_x && b.x > l.max_x) ||
           (a.y < l.grid_top && b.y < l.grid_top) || (a.y > l.grid_bottom && b.y > l.grid_bottom);
}

void draw_slur_arc(const RollPaint& p, const score::Note& from, const score::Note& to) {
    const CanvasLayout& l = p.layout;
    const float x_start = p.axis.x_of_tick(from.start_tick);
    const float x_end = p.axis.x_of_tick(to.end_tick);
    if (x_end < l.grid_left || x_start > l.max_x) {
        return;
    }
    // The arc hangs from the lower edge of the note bodies, which paint_notes puts at row + 17,
    // and starts and ends 4 pixels inside them.
    const ImVec2 p0(x_start + 4, l.row_top(from.midi, p.state.scroll_y) + 17);
    const ImVec2 p2(x_end - 4, l.row_top(to.midi, p.state.scroll_y) + 17);
    const float low = std::min(p0.y, p2.y);
    // The 24 leaves room for the control point's drop, at most 22, and for the stroke, so an arc
    // reaching into the grid from above is not dropped.
    const float high = std::max(p0.y, p2.y) + 24;
    if (high < l.grid_top || low > l.grid_bottom) {
        return;
    }
    // The drop is 12% of the span, held between 8 and 22: 100 pixels give 12, 50 give 8 and 300
    // give 22. It moves the control point, so between level ends the curve itself sinks only half
    // as far.
    const float h = std::min(std::max(0.12f * std::max(std::fabs(p2.x - p0.x), 8.0f), 8.0f), 22.0f);
    const ImVec2 c((p0.x + p2.x) / 2, std::min(std::max(p0.y, p2.y) + h, l.grid_bottom - 1));
    ImVec2 previous = p0;
    for (int i = 1; i <= 20; ++i) {
        const float t = static_cast<float>(i) / 20.0f;
        const float u = 1 - t;
        const ImVec2 point(u * u * p0.x + 2 * u * t * c.x + t * t * p2.x,
                           u * u * p0.y + 2 * u * t * c.y + t * t * p2.y);
        if (!beyond_one_edge(l, previous, point)) {
            p.draw.AddLine(previous, point, packed(kSlur), 2.0f);
        }
        // Moves on even when the segment was skipped, otherwise the next line would start from an
        // old point.
        previous = point;
    }
}

// The events among which the note's phones lie (phoneme::events_near_note).
std::span<const phoneme::PhoneEvent> chip_events(const RollPaint& p, const score::Note& note) {
    // Seconds become units of 100 nanoseconds, 10,000,000 to the second, so a note at 0.5 s is
    // looked up at 5,000,000.
    return phoneme::events_near_note(
        p.args.phone_events, note.id.value,
        phoneme::to_100ns(p.axis.seconds_at_tick(note.start_tick) * 10'000'000.0));
}

void draw_phone_chips(const RollPaint& p, const score::Note& note, float x0, float x1, float top) {
    // With neither events nor an override there is nothing to plan from, so the plan is not built
    // at all.
    if (p.args.phone_events.empty() && !note.phoneme_override) {
        return;
    }
    const phoneme::DisplayPlan plan = phoneme::display_plan_for_note(note, chip_events(p, note));
    // The chips are drawn from 11 pixels above the body, so a note too close to the grid's top
    // goes without them.
    if (plan.phones.empty() || !(top > p.layout.grid_top + 12)) {
        return;
    }
    float x = x0 + 1;
    for (const phoneme::TimedPhonePlan& phone : plan.phones) {
        const ImVec2 extent = text_extent(p.text_font, 9.5f, phone.phone);
        // Chips may run up to 24 pixels past the note's end. The first that does not fit ends the
        // row, so a shorter phone after it is not shown out of sequence.
        if (x + extent.x > x1 + 24) {
            break;
        }
        // Full colour marks phones that come from the note's override; the others are dimmed.
        const Rgba8 color = plan.from_override ? role_color(phone.role) : dimmed(role_color(phone.role));
        draw_text(p.draw, p.text_font, 9.5f, ImVec2(x, top - 11), TextAnchor::LeftTop, color, phone.phone);
        x += extent.x + 3;
    }
}

} // namespace

void paint_slurs(const RollPaint& p) {
    const score::ScoreDocument& document = p.args.document;
    // Points into document.notes, which must not change during the walk. There is one slot for all
    // voices, so a newer start replaces one still open.
    const score::Note* open = nullptr;
    for (std::size_t k = p.visible.first; k < p.visible.second; ++k) {
        const score::Note& note = document.notes[p.state.note_order[k]];
        if (!shown(p, note)) {
            // A stop in a hidden voice still closes the open slur, while a hidden start is
            // ignored.
            if (note.slur == score::SlurEdge::Stop) {
                open = nullptr;
            }
            continue;
        }
        if (note.slur == score::SlurEdge::Start) {
            open = &note;
        } else if (note.slur == score::SlurEdge::Stop) {
            // A stop from another voice draws nothing, yet it clears the open start all the same.
            if (open != nullptr && open->channel == note.channel) {
                draw_slur_arc(p, *open, note);
            }
            open = nullptr;
        }
    }
}

void paint_notes(const RollPaint& p) {
    const CanvasLayout& l = p.layout;
    const score::ScoreDocument& document = p.args.document;
    ImDrawList& draw = p.draw;
    const std::uint32_t playhead = base::saturating_cast<std::uint32_t>(p.args.playhead_tick);
    for (std::size_t k = p.visible.first; k < p.visible.second; ++k) {
        const score::Note& note = document.notes[p.state.note_order[k]];
        if (!shown(p, note)) {
            continue;
        }
        const float x0 = p.axis.x_of_tick(note.start_tick);
        // The same 4-pixel minimum as in hit_test, so the drawn body and the clickable one agree
        // in width.
        const float x1 = std::max(p.axis.x_of_tick(note.end_tick), x0 + 4);
        const float row = l.row_top(note.midi, p.state.scroll_y);
        const float top = row + 1;
        const float bottom = row + 17;
        if (top > l.grid_bottom || bottom < l.grid_top || x0 > l.max_x || x1 < l.grid_left) {
            continue;
        }
        const bool active = note.channel == document.active_channel;
        const bool selected = p.args.selection.contains(note.id);
        // The end tick is exclusive: with notes at 480 to 960 and 960 to 1440, a playhead at 960
        // lights only the second.
        const bool sounding =
            p.args.playing && active && note.start_tick <= playhead && playhead < note.end_tick;
        const ImVec2 min(x0, top);
        const ImVec2 max(x1, bottom);
        if (x1 - x0 > 0.5f && bottom - top > 0.5f) {
            if (active) {
                draw.AddRectFilled(min, max, packed(sounding ? kNotePinkStrong : kNotePink), 4);
                // Sounding outranks selected, so a selected note loses its blue outline while it
                // plays.
                if (sounding) {
                    stroke_rect_inside(draw, min, max, 4, 2.5f, kNoteOutline);
                } else if (selected) {
                    stroke_rect_inside(draw, min, max, 4, 2.0f, kAccentBlue);
                } else {
                    stroke_rect_inside(draw, min, max, 4, 1.5f, kNoteOutline);
                }
                // A highlight strip 3 pixels high along the top, 4 pixels narrower than the body:
                // a 20-pixel note gets 16. Smaller bodies have no room for it.
                if (x1 - x0 > 8 && bottom - top > 6) {
                    draw.AddRectFilled(ImVec2(x0 + 1, top + 1),
                                       ImVec2(x0 + 1 + std::max(x1 - x0 - 4, 1.0f), top + 4),
                                       packed(straight_from_premultiplied(Rgba8{100, 100, 100, 100})), 1);
                }
                if (sounding) {
                    stroke_rect_inside(draw, ImVec2(x0 - 2, top - 2), ImVec2(x1 + 2, bottom + 2), 5, 2.0f,
                                       kHalo);
                }
            } else {
                draw.AddRectFilled(min, max, packed(kOtherVoiceFill), 4);
                stroke_rect_inside(draw, min, max, 4, 1.0f, kGridLine);
            }
        }
        if (active) {
            draw_phone_chips(p, note, x0, x1, top);
        }
        // The lyric is left out while the inline editor is open on this note, as the field shows
        // the text instead. With no target the comparison holds for every note.
        if (p.args.lyric_target != note.id) {
            // Only the width inside the grid counts, so a long note with a sliver in view gets no
            // text.
            const float w = std::min(x1, l.max_x) - std::max(x0, l.grid_left);
            const ImVec2 at(x0 + 6, (top + bottom) / 2);
            if (note.lyric) {
                if (w > 12) {
                    draw_text(draw, p.text_font, 11, at, TextAnchor::LeftCentre,
                              active ? kRollWhite : kTextGrey, *note.lyric);
                }
            } else if (selected && active && w > 28) {
                draw_text(draw, p.text_font, 11, at, TextAnchor::LeftCentre,
                          straight_from_premultiplied(Rgba8{120, 120, 120, 120}), "...");
            }
        }
        // Drawn for other voices too when they are shown, right-aligned 3 pixels inside the note's
        // end.
        if (note.breath) {
            draw_text(draw, p.text_font, 9, ImVec2(x1 - 3, top + 2), TextAnchor::RightTop, kBreath, "br");
        }
    }
}

} // namespace editor::ui
