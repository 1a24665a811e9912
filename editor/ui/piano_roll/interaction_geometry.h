// Pointer positions as ticks, pitches and grid points: the arithmetic the
// roll's gestures, clicks and seeks share. Everything here reads only.
#pragma once

#include "editor/score/quantize.h"
#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"

#include <cstdint>

namespace editor::ui {

// The tick under x, floored and clamped to the 32-bit range; 0 when the zoom
// is not positive.
std::uint32_t x_to_tick(const score::ScoreDocument& document, float x, float grid_left, float scroll_x,
                        float zoom);

// The x of a tick on the roll's axis (wall-clock time at 120 beats per
// minute), through the document's tempo map.
float document_x_of_tick(const score::ScoreDocument& document, double tick, float grid_left, float scroll_x,
                         float zoom);

// Rounds t to the nearest multiple of g, halves up, with a wrapping 32-bit
// addition (g of 0 counts as 1).
std::uint32_t round_to_grid(std::uint32_t t, std::uint32_t g);

// The pitch row of a y: floor((y - grid top + scroll y) / 18), saturated to
// 32 bits (NaN gives 0), and the MIDI pitch of a row, clamped to 36..96.
std::int32_t row_of_y(float y, float grid_top, float scroll_y);
std::uint8_t pitch_of_row(std::int32_t row);

// The tempo in force at a tick as the stored map says it (the last point at
// or before it, else the first); 120 when the map is empty or that tempo is
// not a positive finite number.
double tempo_in_force(const score::ScoreDocument& document, std::uint32_t tick);

// The playhead tick for a pointer x: the raw tick clamped to 0 ..
// max(16 x ppq, last note end), docked onto the nearest grid line and/or
// note edge of the active voice that lies within `dock_px` pixels. Note
// edges are measured from the raw tick, so one nearer than the grid line
// wins. Never negative.
double seek_tick_at(const score::ScoreDocument& document, score::Quantize quantize,
                    settings::SeekDockMode dock, float x, float grid_left, float scroll_x, float zoom,
                    float dock_px);

// The largest note end of all voices, or 16 x ppq when that is larger: how
// far a seek reaches.
double seek_limit(const score::ScoreDocument& document);
// The same for a largest note end already known.
double seek_limit(const score::ScoreDocument& document, std::uint32_t last_end_tick);

} // namespace editor::ui
