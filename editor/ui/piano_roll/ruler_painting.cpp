/*
 * Paints the ruler with its beat lines, bar numbers and tempo badges, and the band below it that
 * shows how far the active voice is baked. Positions come from the time axis, which maps ticks and
 * seconds to pixels, so both parts line up with the notes. Later shapes cover earlier ones, and
 * the code leans on that: badges go over bar lines, progress colours over the grey spans, and the
 * phase text over its own white box.
 */
#include "editor/ui/piano_roll/canvas_painting.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/roll_text.h"

#include "base/numeric.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace editor::ui {

namespace {

// The tempo marker's glyph in the icon font.
inline constexpr std::string_view kTempoGlyph = "\xEE\xB2\x8E"; // U+EC8E

// Both fills have a low alpha, so what lies beneath shows through.
inline constexpr Rgba8 kBadgeFill{15, 118, 122, 40};
inline constexpr Rgba8 kBakeSpan{148, 163, 184, 70};

} // namespace

// Rounds first, then clamps to the 32-bit range: 119.6 gives 120, and a huge tempo gives the
// largest value instead of an undefined conversion.
std::int32_t tempo_badge_value(double bpm) {
    return base::saturating_cast<std::int32_t>(std::round(bpm));
}

// With ppq 480 and 4 beats a bar is 1920 ticks: tick 3840 starts a bar and gets 15, tick 960 gets
// 1. The bar's number box ends 14 px right of the line, so 15 just clears it. A zero ppq or meter
// is tested before the modulo, which would divide by zero.
float tempo_badge_offset(const score::ScoreDocument& document, std::uint32_t tick) {
    const std::uint64_t bar = static_cast<std::uint64_t>(document.ppq) * document.time_beats;
    return bar != 0 && tick % bar == 0 ? 15.0f : 1.0f;
}

void paint_ruler(const RollPaint& p, std::string_view title) {
    const CanvasLayout& l = p.layout;
    ImDrawList& draw = p.draw;
    const float rc = l.ruler_centre();
    draw_text(draw, p.text_font, 10, ImVec2(l.min_x + 10, rc), TextAnchor::LeftCentre, kLabelGrey, title);

    // Beats and bars: no beat loop without a ppq, no bar numbers without a
    // meter.
    const score::ScoreDocument& document = p.args.document;
    const std::uint64_t ppq = document.ppq;
    if (ppq != 0) {
        const std::uint64_t beats = document.time_beats;
        // The last running maximum is the latest end of any note; without notes the extent is
        // computed from 0.
        const std::uint64_t largest_end =
            p.state.running_max_end.empty() ? 0 : p.state.running_max_end.back();
        const std::uint64_t extent = score_extent(document.ppq, static_cast<std::uint32_t>(largest_end));
        const double left_tick = std::floor(p.axis.tick_at_x(l.grid_left - 2));
        // Dividing and multiplying by ppq rounds down to a beat: with ppq 480, a left tick of 1000
        // starts the loop at 960. That beat may lie off the left side, hence the skip below.
        for (std::uint64_t t = static_cast<std::uint64_t>(left_tick) / ppq * ppq; t <= extent; t += ppq) {
            const float x = p.axis.x_of_tick(static_cast<double>(t));
            // Ticks ascend, so the first line past the right side ends the loop.
            if (x > l.max_x) {
                break;
            }
            if (x < l.grid_left - 2) {
                continue;
            }
            // With ppq 480 and 4 beats, tick 1440 is beat 3 and gets a thin line, while tick 1920
            // is beat 4 and starts bar 2. Testing for zero beats first protects this modulo and
            // the division for the bar number.
            if (beats == 0 || (t / ppq) % beats != 0) {
                draw.AddLine(ImVec2(x, l.ruler_bottom - 8), ImVec2(x, l.ruler_bottom), packed(kGridLine),
                             1.0f);
                draw.AddLine(ImVec2(x, l.grid_top), ImVec2(x, l.grid_bottom), packed(kGridLine), 1.0f);
                continue;
            }
            draw.AddLine(ImVec2(x, l.grid_top), ImVec2(x, l.grid_bottom), packed(kGridLine), 2.0f);
            const ImVec2 min(x - 14, rc - 9);
            const ImVec2 max(x + 14, rc + 9);
            draw.AddRectFilled(min, max, packed(kBarBox), 3);
            stroke_rect_inside(draw, min, max, 3, 1, kGridLine);
            // The longest 64-bit number has 20 digits, so the text fits. That matters because
            // format_to_n reports the full length, even of text it cut short.
            char buffer[24];
            const auto written = fmt::format_to_n(buffer, sizeof buffer, "{}", t / (ppq * beats) + 1);
            draw_text(draw, p.text_font, 11, ImVec2(x, rc), TextAnchor::Centre, kInk,
                      std::string_view(buffer, written.size));
        }
    }

    // A badge extends to the right of its point, so points left of the grid count too: one at
    // grid_left - 30 with offset 1 still reaches grid_left + 17.
    for (const score::TempoPoint& point : tempo_points_between(p.axis, l.grid_left - 40, l.max_x + 40)) {
        const float x = p.axis.x_of_tick(static_cast<double>(point.tick));
        if (x < l.grid_left - 40 || x > l.max_x + 40) {
            continue;
        }
        // On a bar start the badge begins right of the bar's number box,
        // which it would cover otherwise.
        const float left = x + tempo_badge_offset(document, point.tick);
        const ImVec2 min(left, rc - 8);
        const ImVec2 max(left + 46, rc + 8);
        draw.AddRectFilled(min, max, packed(kBadgeFill), 3);
        stroke_rect_inside(draw, min, max, 3, 1, kAccentBlue);
        draw_text(draw, p.icon_font, 11, ImVec2(left + 10, rc), TextAnchor::Centre, kAccentBlue, kTempoGlyph);
        // Room for the longest 32-bit value, 11 characters with its sign.
        char buffer[16];
        const auto written = fmt::format_to_n(buffer, sizeof buffer, "{}", tempo_badge_value(point.bpm));
        draw_text(draw, p.text_font, 10, ImVec2(left + 28, rc), TextAnchor::Centre, kAccentBlue,
                  std::string_view(buffer, written.size));
        draw.AddLine(ImVec2(x, l.ruler_bottom - 2), ImVec2(x, l.ruler_bottom), packed(kAccentBlue), 1.5f);
        draw.AddLine(ImVec2(x, l.grid_top), ImVec2(x, l.grid_bottom), packed(kAccentBlue), 1.5f);
    }
}

// stale_sound matters in the Finished phase alone; a value outside the enumerators falls through
// to the queued text.
PhaseText bake_phase_text(PreviewPhase phase, bool stale_sound) {
    switch (phase) {
    case PreviewPhase::Queued:
        return {"QUEUED", kTextGrey};
    case PreviewPhase::Running:
        return {"BAKING", kAccentBlue};
    case PreviewPhase::Finished:
        return stale_sound ? PhaseText{"STALE - LAST RESULT SHOWN", kTextGrey} : PhaseText{"READY", kGreen};
    case PreviewPhase::Failed:
        return {"FAILED - LAST RESULT SHOWN", kRed};
    case PreviewPhase::Cancelled:
        return {"CANCELLED - LAST RESULT SHOWN", kTextGrey};
    }
    return {"QUEUED", kTextGrey};
}

void paint_bake_band(const RollPaint& p) {
    const CanvasLayout& l = p.layout;
    if (!l.band_shown) {
        return;
    }
    ImDrawList& draw = p.draw;
    const float band_centre = (l.ruler_bottom + l.grid_top) / 2;
    draw.AddRectFilled(ImVec2(l.min_x, l.ruler_bottom), ImVec2(l.grid_left, l.grid_top), packed(kRowTint));
    draw.AddRectFilled(ImVec2(l.grid_left, l.ruler_bottom), ImVec2(l.max_x, l.grid_top), packed(kRollWhite));
    draw_text(draw, p.text_font, 8, ImVec2(l.min_x + 7, band_centre), TextAnchor::LeftCentre, kTextGrey,
              "BAKE");

    const score::ScoreDocument& document = p.args.document;
    const PreviewTarget* progress = p.args.preview_progress;
    char buffer[16];
    // Progress of another voice is treated like no progress at all, so switching the active
    // channel can turn the band to "NOT BAKED".
    const bool for_active = progress != nullptr && !progress->is_none() &&
                            progress->track_id == track_id_of(document.active_channel, buffer);
    const ImVec2 text_at(l.max_x - 8, band_centre);
    if (!for_active) {
        draw_text(draw, p.text_font, 8, text_at, TextAnchor::RightCentre, kTextGrey, "NOT BAKED");
        return;
    }
    // A zero total skips the spans, but the phase text below is still drawn.
    if (progress->total != 0) {
        // Frame counters count hundredths of a second.
        const double done_tick = p.axis.tick_at_seconds(static_cast<double>(progress->done) / 100.0);
        const bool ranged = progress->state == PreviewTarget::State::TrackWithRange;
        const double range_start = p.axis.tick_at_seconds(static_cast<double>(progress->range_start) / 100.0);
        const double range_end = p.axis.tick_at_seconds(static_cast<double>(progress->range_end) / 100.0);
        // Keeps long spans inside the band. The push needs its matching pop after the loop, so
        // don't return from within it.
        draw.PushClipRect(ImVec2(l.grid_left, l.ruler_bottom + 2), ImVec2(l.max_x, l.grid_top - 2), true);
        const float y0 = l.ruler_bottom + 2;
        const float y1 = l.grid_top - 2;
        // visible is a range in note_order, not in the document's notes, so each step goes through
        // the order first.
        for (std::size_t k = p.visible.first; k < p.visible.second; ++k) {
            const score::Note& note = document.notes[p.state.note_order[k]];
            if (note.channel != document.active_channel || note.start_tick >= note.end_tick) {
                continue;
            }
            const float xs = p.axis.x_of_tick(note.start_tick);
            const float xe = p.axis.x_of_tick(note.end_tick);
            // The grey base covers the whole note and is at least 1 px wide; progress is painted
            // over it.
            draw.AddRectFilled(ImVec2(xs, y0), ImVec2(std::max(xe, xs + 1), y1), packed(kBakeSpan));
            // For a note from 0 to 960, a done tick of 480 paints the first half green and 2000 is
            // cut to 960. When progress hasn't reached the note, xd isn't right of xs and nothing
            // is added.
            const float xd = p.axis.x_of_tick(std::min(static_cast<double>(note.end_tick), done_tick));
            if (xd > xs) {
                draw.AddRectFilled(ImVec2(xs, y0), ImVec2(xd, y1), packed(kGreen));
            }
            if (ranged) {
                // The overlap of note and range: a note from 480 to 960 and a range from 600 to
                // 2000 give 600 to 960. No overlap leaves b at or below a.
                const double a = std::max(static_cast<double>(note.start_tick), range_start);
                const double b = std::min(static_cast<double>(note.end_tick), range_end);
                if (b > a) {
                    draw.AddRectFilled(ImVec2(p.axis.x_of_tick(a), y0), ImVec2(p.axis.x_of_tick(b), y1),
                                       packed(kAccentBlue));
                }
            }
        }
        draw.PopClipRect();
    }
    const PhaseText phase = bake_phase_text(progress->phase, p.args.stale_sound);
    // The phase sits on the band's white, never on the spans under it: green
    // "READY" over a green span could not be read.
    const float text_width = text_extent(p.text_font, 8, phase.text).x;
    draw.AddRectFilled(ImVec2(text_at.x - text_width - 4, l.ruler_bottom + 1),
                       ImVec2(std::min(text_at.x + 4, l.max_x), l.grid_top - 1), packed(kRollWhite));
    draw_text(draw, p.text_font, 8, text_at, TextAnchor::RightCentre, phase.color, phase.text);
}

} // namespace editor::ui
