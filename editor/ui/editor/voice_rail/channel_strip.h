// The channel strip of a voice card: a ten-segment level meter beside a
// vertical gain fader, a pan knob, and the mute and solo buttons. Each
// control edits one field of the voice's cast in place; the card notices the
// change by comparing the cast before and after drawing.
//
// The widgets draw into the current toolkit window at the cursor. The pure
// functions beside them are the laws the widgets follow.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/ui/editor/voice_rail/strip_metrics.h"
#include "editor/ui/theme/palette.h"

#include <imgui.h>

#include <cstdint>
#include <string>

namespace editor::ui::voice_rail {

// --- Meter -------------------------------------------------------------------

// Segments lit for a linear peak level: 0 for a level not above 0 (NaN
// included), else round(clamp((20 log10 level + 60) / 60, 0, 1) x 10), halves
// away from zero.
std::uint8_t meter_lit_count(float level);

// The colour of segment `index` (0 at the bottom .. 9): unlit, or the meter
// colour below the eighth, blue for the eighth, and for the top two red above
// full scale and blue otherwise. Premultiplied.
Rgba8 meter_segment_color(int index, float level, Rgba8 meter_color);

// "{:.1f}dB" of 20 log10 level, or "-inf" for a level at or below 0.000001.
std::string meter_hover_text(float level);

// Segment `index` (0 at the bottom) of a meter painted in [min, max]: ten
// segments 0.75 points apart, inset 0.75 at the sides.
struct SegmentRect {
    ImVec2 min;
    ImVec2 max;
};
SegmentRect meter_segment_rect(ImVec2 min, ImVec2 max, int index);

// --- Drag laws -----------------------------------------------------------------

// The gain after the pointer moved `dy` points (down is positive) over a
// fader `height` points high: gain - 2 dy / height, clamped to 0..2.
float dragged_gain(float gain, float dy, float height);

// The pan after the pointer moved `dy` points: pan - 0.016 dy, clamped to
// -1..1.
float dragged_pan(float pan, float dy);

// The knob's value angle in radians (y down): 3pi/4 at full left, 3pi/2 (up)
// at the centre, 9pi/4 at full right.
float knob_value_angle(float pan);

// --- Layout --------------------------------------------------------------------

// Offsets from the card's left edge of the meter and the fader rectangles.
struct StripColumns {
    float side = 0;    // empty space at each end of the row
    float meter_x = 0; // left edge of the meter
    float fader_x = 0; // left edge of the fader
};
StripColumns strip_columns(const StripMetrics& metrics);

// --- Widgets -------------------------------------------------------------------

// The meter (showing `level` with `meter_color` for the lower segments) and
// the fader editing `gain`, in a row card_width x (height + 6). True when the
// gain changed (the fader's item is then marked edited).
bool show_meter_and_fader(const StripMetrics& metrics, float height, float level, Rgba8 meter_color,
                          settings::UiLanguage language, float& gain);

// The pan knob, knob_size square, centred in a row card_width x
// (knob_size + 2). True when the pan changed.
bool show_pan_control(const StripMetrics& metrics, settings::UiLanguage language, float& pan);

// The "M" and "S" toggle buttons side by side, `gap` apart.
void show_mute_solo(const StripMetrics& metrics, settings::UiLanguage language, bool& mute, bool& solo);

} // namespace editor::ui::voice_rail
