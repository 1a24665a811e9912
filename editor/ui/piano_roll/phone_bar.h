// The phone bar: in Plan and Pitch modes the strip under the pitch rows shows
// the active voice's phones as the engine timed them, one cell per phone on
// the roll's time axis, coloured by role, with the label inside the cell when
// it fits and on a small pill above or below the cell row when it does not.
// Labels that would collide are spread over lanes 0, 1, -1, ... 5, -5.
//
// The cells and label places are built by pure functions (tests call them
// without drawing); draw_phone_bar paints them.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/ui/theme/palette.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace editor::ui {

struct CanvasLayout;
struct TimeAxis;

// A label laid out for drawing: its text (borrowed from the phone event), the
// size it is drawn at, and its extent measured with that font and size.
struct PhoneLabel {
    std::string_view text;
    float size = 11.5f;
    float width = 0;
    float height = 0;
};

struct CellGeom {
    std::optional<PhoneLabel> galley; // none for a silent phone under 12 pixels
    float x0 = 0;
    float x1 = 0; // at least x0 + 1
    phoneme::PhoneRole role = phoneme::PhoneRole::Tail;
    bool silent = false;
    bool playing = false; // the playhead lies in [start tick, end tick)
};

struct LabelPlace {
    PhoneLabel galley;
    Rgba8 color;
    float x = 0;     // left edge of the label's slot
    float width = 0; // text width + margin
    std::int32_t lane = 0;
    bool outside = false; // drawn on a pill
};

struct LaneEntry {
    std::int32_t lane = 0;
    float right = 0;
};

// The bar's lists, kept by the roll state so that steady frames reuse them.
struct PhoneBarScratch {
    std::vector<CellGeom> cells;
    std::vector<LabelPlace> labels;
    std::vector<LaneEntry> lanes;
};

// "br", "pau" or "sil", or the Breath role.
bool is_silent_phone(const phoneme::PhoneEvent& event);

// The index one past the last event drawn: trailing synthetic "pau" and
// "sil" events are dropped (all are drawn when every one would be).
std::size_t phone_bar_end(std::span<const phoneme::PhoneEvent> events);

// The label size for a visible width: 11.5 from 28 pixels, 10 from 16, else
// 8.5.
float phone_label_size(float visible_width);

// The cells of the visible events (margin 8) on the axis, with labels laid
// out in `font`. `max_x` is the canvas's right edge.
void build_phone_cells(std::span<const phoneme::PhoneEvent> events, const score::ScoreDocument& document,
                       const TimeAxis& axis, float max_x, double playhead_tick, const ImFont& font,
                       std::vector<CellGeom>& cells);

// The label places of the cells with labels, in cell order and then sorted
// stably by lane; `lanes` is the occupancy scratch.
void place_phone_labels(std::span<const CellGeom> cells, float grid_left, float max_x,
                        std::vector<LabelPlace>& labels, std::vector<LaneEntry>& lanes);

// The strip's text without events, unless the voice has no language package.
inline constexpr std::string_view kNoPhonesHint = "no phones - add lyrics";

// Paints the strip, the legend and, with events, the cells and labels;
// without events `empty_text` (kNoPhonesHint or what a missing language
// package says), wrapped to the strip's width.
void draw_phone_bar(ImDrawList& draw, const CanvasLayout& layout, std::span<const phoneme::PhoneEvent> events,
                    const score::ScoreDocument& document, const TimeAxis& axis, double playhead_tick,
                    const ImFont& font, std::string_view empty_text, PhoneBarScratch& scratch);

} // namespace editor::ui
