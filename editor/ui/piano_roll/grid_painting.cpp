/*
 * Paints the roll's layers around its notes: the backdrop and beat grid, the veil of the read-only
 * modes, the key column, and the playhead with its borders. The functions pass nothing to each
 * other and read geometry, scroll and arguments from RollPaint, so the order of calls decides what
 * stays visible. paint_grid fills the whole canvas and has to come first; paint_keys blanks the
 * key column and the area below the grid, so anything meant to show there comes after it.
 */
#include "editor/ui/piano_roll/canvas_painting.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/roll_text.h"

#include <cstdio>

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {

// The remainder counts semitones up from C: 61 % 12 = 1 is C sharp, a black key, and 60 % 12 = 0
// is C, a white one.
bool black_key(int midi) {
    switch (midi % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

} // namespace

void paint_grid(const RollPaint& p) {
    const CanvasLayout& l = p.layout;
    ImDrawList& draw = p.draw;
    draw.AddRectFilled(ImVec2(l.min_x, l.min_y), ImVec2(l.max_x, l.max_y), packed(kRollWhite));

    for (int m = kBottomPitch; m <= kTopPitch; ++m) {
        const float top = l.row_top(m, p.state.scroll_y);
        const float bottom = top + kRowHeight;
        if (bottom < l.grid_top || top > l.grid_bottom) {
            continue;
        }
        if (black_key(m)) {
            // Rows partly scrolled out are cut at the grid's edges so that the tint stays out of
            // the ruler and the strip.
            draw.AddRectFilled(ImVec2(l.grid_left, std::max(top, l.grid_top)),
                               ImVec2(l.max_x, std::min(bottom, l.grid_bottom)), packed(kRowTint));
        }
    }
    for (int m = kBottomPitch; m <= kTopPitch; ++m) {
        const float y = l.row_top(m, p.state.scroll_y) + kRowHeight;
        if (y >= l.grid_top && y <= l.grid_bottom) {
            draw.AddLine(ImVec2(l.grid_left, y), ImVec2(l.max_x, y), packed(kRowTint), 1.0f);
        }
    }

    // Beat grid, from the first step at the grid's left edge to the last one
    // inside it.
    const score::ScoreDocument& document = p.args.document;
    // step is a divisor and the loop's increment below, so it must not be 0.
    const std::uint64_t step = grid_step(document.ppq, p.args.quantize);
    const std::uint64_t largest_end = p.state.running_max_end.empty() ? 0 : p.state.running_max_end.back();
    const std::uint64_t extent = score_extent(document.ppq, static_cast<std::uint32_t>(largest_end));
    const std::uint64_t bar = static_cast<std::uint64_t>(document.ppq) * document.time_beats;
    // Without a ppq every tick sits at x of tick 0: only that line is drawn.
    const std::uint64_t last = document.ppq == 0 ? 0 : extent;
    const double left_tick = std::floor(p.axis.tick_at_x(l.grid_left));
    // Rounds down to a multiple of step: tick 1000 with step 480 starts at 960. That line may lie
    // left of the grid, and the loop then skips it.
    std::uint64_t t = static_cast<std::uint64_t>(left_tick) / step * step;
    for (; t <= last; t += step) {
        const float x = p.axis.x_of_tick(static_cast<double>(t));
        if (x > l.max_x) {
            break;
        }
        if (x < l.grid_left) {
            continue;
        }
        // With 480 ticks per beat and 4 beats, bar is 1920: tick 3840 gets the thick line, 2400
        // the thin one. A remainder by 0 is undefined, so with a bar of 0 only tick 0 counts as a
        // bar start.
        const bool bar_start = bar == 0 ? t == 0 : t % bar == 0;
        draw.AddLine(ImVec2(x, l.grid_top), ImVec2(x, l.grid_bottom), packed(kGridLine),
                     bar_start ? 2.0f : 1.0f);
        if (bar_start) {
            draw.AddLine(ImVec2(x, l.grid_bottom + 8), ImVec2(x, l.max_y - 4), packed(kGridLine), 1.0f);
        }
    }
}

void paint_read_only_veil(const RollPaint& p) {
    if (p.args.mode == EditorMode::Plan) {
        return;
    }
    const CanvasLayout& l = p.layout;
    // Alpha 24 of 255 darkens white from 255 to 231. The veil has to follow the notes to dim them
    // as well.
    p.draw.AddRectFilled(ImVec2(l.grid_left, l.grid_top), ImVec2(l.max_x, l.grid_bottom),
                         packed(straight_from_premultiplied(Rgba8{0, 0, 0, 24})));
    if (p.args.mode == EditorMode::Timing) {
        draw_text(p.draw, p.text_font, 10.5f, ImVec2(l.max_x - 10, l.grid_top + 8), TextAnchor::RightTop,
                  kLabelGrey, "Timing mode - notes read-only - press 1 for Plan");
    }
}

void paint_keys(const RollPaint& p) {
    const CanvasLayout& l = p.layout;
    ImDrawList& draw = p.draw;
    // This white shows between the keys, which are 17 high in rows of 18, and beside the black
    // keys, which end 12 pixels short of the grid.
    draw.AddRectFilled(ImVec2(l.min_x, l.grid_top), ImVec2(l.grid_left, l.grid_bottom), packed(kRollWhite));
    for (int m = kTopPitch; m >= kBottomPitch; --m) {
        const float top = l.row_top(m, p.state.scroll_y);
        if (top + 17 < l.grid_top || top > l.grid_bottom) {
            continue;
        }
        const float y0 = std::max(top, l.grid_top);
        const float y1 = std::min(top + 17, l.grid_bottom);
        if (black_key(m)) {
            draw.AddRectFilled(ImVec2(l.min_x, y0), ImVec2(l.grid_left - 12, y1), packed(kBlackKey), 1);
            continue;
        }
        draw.AddRectFilled(ImVec2(l.min_x, y0), ImVec2(l.grid_left - 1, y1), packed(kRollWhite), 1);
        stroke_rect_inside(draw, ImVec2(l.min_x, y0), ImVec2(l.grid_left - 1, y1), 1, 1, kGridLine);
        char buffer[8];
        const std::string_view label = key_label(m, buffer);
        if (!label.empty()) {
            // Placed from the unclamped top, so the label moves with its key instead of sticking
            // at the grid's edge.
            draw_text(draw, p.text_font, 11, ImVec2(l.grid_left - 6, top + 9), TextAnchor::RightCentre,
                      kTextGrey, label);
        }
    }
    draw.AddLine(ImVec2(l.grid_left, l.grid_top), ImVec2(l.grid_left, l.grid_bottom), packed(kGridLine),
                 2.0f);
    draw.AddRectFilled(ImVec2(l.min_x, l.grid_bottom), ImVec2(l.max_x, l.max_y), packed(kRollWhite));
}

std::string_view key_label(int midi, char (&out)[8]) {
    if (midi % 12 != 0) {
        return {};
    }
    // MIDI 0 gives "C-1". The returned view points into `out`, so that buffer must outlive it.
    const int n = std::snprintf(out, sizeof out, "C%d", midi / 12 - 1);
    return std::string_view(out, static_cast<std::size_t>(std::max(n, 0)));
}

void paint_playhead_and_borders(const RollPaint& p) {
    const CanvasLayout& l = p.layout;
    ImDrawList& draw = p.draw;
    const float x = p.axis.x_of_tick(p.args.playhead_tick);
    if (x >= l.grid_left && x <= l.max_x) {
        // Spans the full canvas height, ruler and strip included, so it needs to be drawn after
        // their fills.
        draw.AddLine(ImVec2(x, l.min_y), ImVec2(x, l.max_y), packed(kRed), 2.0f);
        draw.AddTriangleFilled(ImVec2(x - 6, l.min_y), ImVec2(x + 6, l.min_y), ImVec2(x, l.min_y + 8),
                               packed(kRed));
    }
    draw.AddLine(ImVec2(l.min_x, l.ruler_bottom), ImVec2(l.max_x, l.ruler_bottom), packed(kBarBox), 1.0f);
    draw.AddLine(ImVec2(l.min_x, l.grid_bottom), ImVec2(l.max_x, l.grid_bottom), packed(kGridLine), 1.5f);
}

} // namespace editor::ui
