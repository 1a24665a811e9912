/*
 * Works out where the parts of the roll canvas lie and moves the view over them. A CanvasLayout
 * built from the canvas bounds is handed to the other functions, which only read it; scroll and
 * zoom live in PianoRollState and are what they change. Frame input is first tested against the
 * layout's areas and then becomes a zoom or a scroll. Horizontal scroll is held at 0 or more,
 * vertical scroll between 0 and max_scroll_y.
 */
#include "editor/ui/piano_roll/canvas_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace editor::ui {

// 0 when all rows fit, which also keeps the clamps on scroll_y valid. A grid of 484 pixels leaves
// 1098 - 484 = 614.
float CanvasLayout::max_scroll_y() const {
    return std::max(0.0f, kContentHeight - grid_height());
}

float CanvasLayout::row_top(int midi, float scroll_y) const {
    return grid_top + static_cast<float>(kTopPitch - midi) * kRowHeight - scroll_y;
}

// The added half row puts whole pitches at row centres; 95.5 falls on the line between rows 96 and
// 95.
float CanvasLayout::pitch_y(double pitch, float scroll_y) const {
    return static_cast<float>((kTopPitch - pitch) * kRowHeight + grid_top - scroll_y + kRowHeight / 2);
}

// The result can exceed what is available: 200 gives 280. That still leaves 164 pixels of grid
// with the band shown.
float canvas_height(float available) {
    return std::max(available, kMinCanvasHeight);
}

CanvasLayout layout_canvas(float min_x, float min_y, float max_x, float max_y, bool band_shown) {
    CanvasLayout l;
    l.min_x = min_x;
    l.min_y = min_y;
    l.max_x = max_x;
    l.max_y = max_y;
    l.ruler_bottom = min_y + kRulerHeight;
    l.grid_top = l.ruler_bottom + (band_shown ? kBakeBandHeight : 0.0f);
    l.grid_bottom = max_y - kBottomStripHeight;
    l.grid_left = min_x + kKeyColumnWidth;
    l.band_shown = band_shown;
    return l;
}

// The view points into `out`, so it is valid only as long as that buffer. "voice-" leaves ten
// characters for the number.
std::string_view track_id_of(score::MidiChannel channel, char (&out)[16]) {
    const auto result = fmt::format_to_n(out, sizeof out, "voice-{}", channel.value + 1);
    return std::string_view(out, result.size);
}

bool bake_band_shown(EditorMode mode, const PreviewTarget* progress, score::MidiChannel active) {
    if (mode != EditorMode::Plan) {
        return true;
    }
    if (progress == nullptr || progress->is_none()) {
        return false;
    }
    char buffer[16];
    return progress->track_id == track_id_of(active, buffer);
}

// Runs once; a grid still too small leaves the flag unset for a later call. A height of 484 gives
// 540 - 242 = 298.
void apply_first_layout(PianoRollState& state, const CanvasLayout& layout) {
    if (layout.grid_height() > 40.0f && !state.layout_initialized) {
        state.scroll_y =
            std::min(std::max(kInitialCentre - layout.grid_height() / 2, 0.0f), layout.max_scroll_y());
        state.layout_initialized = true;
    }
}

// Near the start the scroll stays 0 and the playhead travels to the anchor. With the grid from 56
// to 1056 and anchor 0.5, a playhead at 2000 gives scroll 1444.
void follow_playhead(PianoRollState& state, const CanvasLayout& layout, float playhead_x_unscrolled,
                     float anchor_setting) {
    const float anchor = std::min(kFollowAnchorLimit, std::max(0.0f, anchor_setting));
    state.scroll_x = std::max(0.0f, playhead_x_unscrolled -
                                        (layout.grid_left + anchor * (layout.max_x - layout.grid_left)));
}

void apply_zoom(PianoRollState& state, const CanvasLayout& layout, float factor, float anchor_x) {
    const float zoom = std::clamp(state.zoom * factor, kMinZoom, kMaxZoom);
    // At a zoom limit this returns before the scroll is touched.
    if (std::fabs(zoom - state.zoom) < 1.1920929e-7f) {
        return;
    }
    const float d = anchor_x - layout.grid_left;
    // Needs the old zoom, so it comes before the assignment. Doubling zoom 1 at d = 200 and scroll
    // 100 gives 2 * 300 - 200 = 400. The floor at 0 can shift the anchored time.
    state.scroll_x = std::max(0.0f, zoom * (d + state.scroll_x) / state.zoom - d);
    state.zoom = zoom;
}

namespace {

bool inside(float x, float y, float x0, float y0, float x1, float y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// Whether a pinch at (x, y) is near the canvas: 40 pixels around the grid or
// the bottom strip, 20 around the ruler, or within 20 pixels horizontally of
// the canvas from 20 above the ruler bottom to 20 below the grid top.
bool near_canvas(const CanvasLayout& l, float x, float y) {
    return inside(x, y, l.grid_left - 40, l.grid_top - 40, l.max_x + 40, l.grid_bottom + 40) ||
           inside(x, y, l.min_x - 40, l.grid_bottom - 40, l.max_x + 40, l.max_y + 40) ||
           inside(x, y, l.min_x - 20, l.min_y - 20, l.max_x + 20, l.ruler_bottom + 20) ||
           inside(x, y, l.min_x - 20, l.ruler_bottom - 20, l.max_x + 20, l.grid_top + 20);
}

} // namespace

bool pointer_hovering(const CanvasLayout& l, const ViewInput& input) {
    if (!input.pointer_x || !input.pointer_y || !input.pointer_on_canvas_layer) {
        return false;
    }
    const float x = *input.pointer_x;
    const float y = *input.pointer_y;
    return inside(x, y, l.grid_left, l.grid_top, l.max_x, l.grid_bottom) ||
           inside(x, y, l.min_x, l.grid_bottom, l.max_x, l.max_y) ||
           inside(x, y, l.min_x, l.min_y, l.max_x, l.ruler_bottom) ||
           inside(x, y, l.min_x, l.ruler_bottom, l.max_x, l.grid_top);
}

// A pinch takes precedence and ends the call; otherwise just one of zoom, modified wheel or plain
// scroll applies.
bool apply_view_input(PianoRollState& state, const CanvasLayout& layout, const ViewInput& input) {
    const bool hovering = pointer_hovering(layout, input);
    if (input.touch &&
        ((input.touch->on_canvas_layer && near_canvas(layout, input.touch->x, input.touch->y)) || hovering)) {
        const TouchGesture& touch = *input.touch;
        const float hx = std::fabs(touch.zoom_x - 1);
        // The horizontal factor wins when it is at least as far from 1 as the vertical one;
        // otherwise the uniform factor is used.
        const float factor = hx >= std::fabs(touch.zoom_y - 1) && hx > 0.0001f ? touch.zoom_x : touch.zoom;
        if (std::fabs(factor - 1) > 0.0001f) {
            apply_zoom(state, layout, std::clamp(factor, 0.5f, 2.0f), touch.x);
        }
        state.scroll_x = std::max(0.0f, state.scroll_x - touch.translate_x);
        state.scroll_y = std::clamp(state.scroll_y - touch.translate_y, 0.0f, layout.max_scroll_y());
        return true;
    }
    if (!hovering) {
        return false;
    }
    const float anchor_x = input.pointer_x ? *input.pointer_x : (layout.grid_left + layout.max_x) / 2;
    if (std::fabs(input.zoom_delta - 1) > 0.0001f) {
        apply_zoom(state, layout, std::clamp(input.zoom_delta, 0.5f, 2.0f), anchor_x);
    } else if (input.ctrl || input.command) {
        // Only the sign of the wheel movement counts, and the two factors are reciprocal, so one
        // step in and one out cancel.
        if (std::fabs(input.scroll_dy) > 0.1f) {
            apply_zoom(state, layout, input.scroll_dy > 0 ? kWheelZoomIn : kWheelZoomOut, anchor_x);
        }
    } else if (input.shift) {
        state.scroll_x = std::max(0.0f, state.scroll_x - 2.5f * input.scroll_dy - 2.5f * input.scroll_dx);
    } else {
        state.scroll_y = std::clamp(state.scroll_y - input.scroll_dy, 0.0f, layout.max_scroll_y());
        state.scroll_x = std::max(0.0f, state.scroll_x - 2.0f * input.scroll_dx);
    }
    return false;
}

std::uint32_t grid_step(std::uint32_t ppq, score::Quantize quantize) {
    const std::uint32_t step = ppq >> static_cast<unsigned>(quantize);
    return step == 0 ? 1 : step;
}

// The 64-bit factors keep the products from overflowing. At ppq 480 an empty score gives 7680 +
// 1920 = 9600.
std::uint64_t score_extent(std::uint32_t ppq, std::uint32_t largest_end) {
    return std::max<std::uint64_t>(largest_end, 16ull * ppq) + 4ull * ppq;
}

} // namespace editor::ui
