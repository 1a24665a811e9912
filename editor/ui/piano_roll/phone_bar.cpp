/*
 * Turns timed phones into coloured cells and labels on a strip below the pitch grid.
 * draw_phone_bar drives it: it paints the background and legend, has build_phone_cells convert
 * event times to pixels, paints the cells, then has place_phone_labels give each label a position
 * and lane before painting the labels on top. Labels borrow their text from the events, so the
 * events must outlive any use of the lists.
 */
#include "editor/ui/piano_roll/phone_bar.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/roll_text.h"
#include "editor/ui/piano_roll/time_axis.h"
#include "editor/ui/piano_roll/visible_event_range.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace editor::ui {

namespace {

inline constexpr Rgba8 kStripTint = rgb_hex(0xF1F5F9);
inline constexpr Rgba8 kEmptyText = rgb_hex(0x94A3B8);

// "br" does not count here, so a final breath stops the trimming in phone_bar_end and stays in the
// bar.
bool is_pause_label(std::string_view label) {
    return label == "pau" || label == "sil";
}

} // namespace

bool is_silent_phone(const phoneme::PhoneEvent& event) {
    return event.label == "br" || is_pause_label(event.label) || event.role == phoneme::PhoneRole::Breath;
}

// Walks back from the last event, so a pause between other phones survives. For "a", "pau", "sil"
// with the last two owned by the gap the result is 1; if a note owned the "pau" it would be 2.
std::size_t phone_bar_end(std::span<const phoneme::PhoneEvent> events) {
    std::size_t end = events.size();
    // Phones the plan adds (not owned by a note) carry the synthetic mark.
    while (end > 0 && is_pause_label(events[end - 1].label) &&
           events[end - 1].owner_kind == phoneme::kOwnerGap) {
        --end;
    }
    // Zero means that every event was trimmed or none came in; the full size keeps an all-pause
    // plan visible.
    return end == 0 ? events.size() : end;
}

float phone_label_size(float visible_width) {
    if (visible_width >= 28) {
        return 11.5f;
    }
    return visible_width >= 16 ? 10.0f : 8.5f;
}

void build_phone_cells(std::span<const phoneme::PhoneEvent> events, const score::ScoreDocument& document,
                       const TimeAxis& axis, float max_x, double playhead_tick, const ImFont& font,
                       std::vector<CellGeom>& cells) {
    cells.clear();
    const std::size_t last = phone_bar_end(events);
    auto [first, end] =
        visible_event_range(events, document, axis.grid_left, max_x, axis.scroll_x, axis.zoom, 8.0f);
    // The range is taken over all events, so the trimmed tail has to be cut off here.
    end = std::min(end, last);
    for (std::size_t i = first; i < end; ++i) {
        const phoneme::PhoneEvent& event = events[i];
        const double start_tick = axis.tick_of_time(event.start);
        const double end_tick = axis.tick_of_time(event.end);
        const float x0 = axis.x_of_tick(start_tick);
        const float x1 = axis.x_of_tick(end_tick);
        if (x0 > max_x + 8 || x1 < axis.grid_left - 8) {
            continue;
        }
        // Only the part inside the grid counts: with the grid starting at 100, a cell from 80 to
        // 130 has 30 visible pixels and gets the 11.5 label.
        const float w = std::max(0.0f, std::min(x1, max_x) - std::max(x0, axis.grid_left));
        CellGeom cell;
        cell.silent = is_silent_phone(event);
        // A phone that is not silent keeps its label at any width, because place_phone_labels can
        // move it to a pill.
        if (!(w < 12 && cell.silent)) {
            PhoneLabel label;
            label.text = event.label;
            label.size = phone_label_size(w);
            const ImVec2 extent = text_extent(font, label.size, event.label);
            label.width = extent.x;
            label.height = extent.y;
            cell.galley = label;
        }
        cell.x0 = x0;
        cell.x1 = std::max(x1, x0 + 1);
        cell.role = event.role;
        // The end is exclusive, so at a tick shared by two adjoining phones only the later one
        // plays.
        cell.playing = start_tick <= playhead_tick && playhead_tick < end_tick;
        cells.push_back(cell);
    }
}

// Each label takes the first lane in kLaneOrder where it clears the labels already there. Only one
// right edge is kept per lane, so the cells must arrive from left to right.
void place_phone_labels(std::span<const CellGeom> cells, float grid_left, float max_x,
                        std::vector<LabelPlace>& labels, std::vector<LaneEntry>& lanes) {
    labels.clear();
    lanes.clear();
    static constexpr std::int32_t kLaneOrder[] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5};
    for (const CellGeom& cell : cells) {
        if (!cell.galley) {
            continue;
        }
        const float g = cell.galley->width;
        const float w = std::max(0.0f, std::min(cell.x1, max_x) - std::max(cell.x0, grid_left));
        LabelPlace place;
        place.galley = *cell.galley;
        place.color = cell.silent ? kTextGrey : role_color(cell.role);
        // Text needs 2 spare pixels to stay inside: at a visible width of 20, text 18 wide fits
        // and text 19 wide goes to a pill.
        place.outside = !cell.silent && (w < 18 || g > w - 2);
        place.width = g + (place.outside ? 8.0f : 2.0f);
        // Centres the slot on the whole cell, then pushes it into the grid. The inner max keeps
        // the upper limit from falling below grid_left, which std::clamp requires.
        place.x = std::clamp((cell.x0 + cell.x1) / 2 - place.width / 2, grid_left,
                             std::max(max_x - place.width, grid_left));
        auto entry_of = [&lanes](std::int32_t lane) -> LaneEntry* {
            for (LaneEntry& entry : lanes) {
                if (entry.lane == lane) {
                    return &entry;
                }
            }
            return nullptr;
        };
        std::optional<std::int32_t> chosen;
        for (const std::int32_t lane : kLaneOrder) {
            const LaneEntry* entry = entry_of(lane);
            // An unused lane is free. If lane 0 ends at 50, a label at 53 still fits there, while
            // one at 52 tries lane 1.
            if (entry == nullptr || entry->right + 3 <= place.x) {
                chosen = lane;
                break;
            }
        }
        if (!chosen) {
            // Every listed lane has an entry by now, so front is valid. The first label to get
            // here goes to lane 6, the next to 7.
            std::int32_t largest = lanes.front().lane;
            for (const LaneEntry& entry : lanes) {
                largest = std::max(largest, entry.lane);
            }
            chosen = largest + 1;
        }
        place.lane = *chosen;
        if (LaneEntry* entry = entry_of(place.lane)) {
            entry->right = std::max(entry->right, place.x + place.width);
        } else {
            lanes.push_back(LaneEntry{place.lane, place.x + place.width});
        }
        labels.push_back(place);
    }
    // A stable insertion sort by lane: labels arrive mostly in lane 0, and
    // the library's stable sort would allocate a buffer every frame.
    for (std::size_t i = 1; i < labels.size(); ++i) {
        LabelPlace moving = labels[i];
        std::size_t j = i;
        // The strict comparison keeps equal lanes in cell order: lanes 0, 1, 0 become 0, 0, 1 with
        // the zeros unswapped.
        while (j > 0 && labels[j - 1].lane > moving.lane) {
            labels[j] = labels[j - 1];
            --j;
        }
        labels[j] = moving;
    }
}

void draw_phone_bar(ImDrawList& draw, const CanvasLayout& layout, std::span<const phoneme::PhoneEvent> events,
                    const score::ScoreDocument& document, const TimeAxis& axis, double playhead_tick,
                    const ImFont& font, std::string_view empty_text, PhoneBarScratch& scratch) {
    const float top = layout.grid_bottom;
    const float bottom = layout.max_y;
    const float c = (top + bottom) / 2;
    draw.AddRectFilled(ImVec2(layout.min_x, top), ImVec2(layout.max_x, bottom), packed(kStripTint));
    draw.AddRectFilled(ImVec2(layout.grid_left, top), ImVec2(layout.max_x, bottom), packed(kRollWhite));
    draw.AddRectFilled(ImVec2(layout.min_x, top), ImVec2(layout.grid_left, bottom), packed(kStripTint));
    draw_text(draw, font, 10, ImVec2(layout.min_x + 8, c - 6), TextAnchor::LeftCentre, kTextGrey, "PHONES");
    static constexpr phoneme::PhoneRole kLegend[] = {phoneme::PhoneRole::Pre, phoneme::PhoneRole::Anchor,
                                                     phoneme::PhoneRole::Tail, phoneme::PhoneRole::Breath};
    for (int i = 0; i < 4; ++i) {
        const float x = layout.min_x + 8 + 11.0f * static_cast<float>(i);
        draw.AddRectFilled(ImVec2(x, c + 7), ImVec2(x + 8, c + 13), packed(role_color(kLegend[i])), 1);
    }
    if (events.empty()) {
        // Left-centred; a text too long for the strip wraps onto more lines.
        const float left = layout.grid_left + 12;
        // The floor of 1 keeps the width positive on a narrow strip; ImGui does not wrap at a
        // width of 0.
        const float wrap = std::max(layout.max_x - 12 - left, 1.0f);
        const std::string_view shown = foundation::bounded_text(empty_text);
        const char* begin = shown.data();
        const char* end = begin + shown.size();
        const ImVec2 extent = font.CalcTextSizeA(11, FLT_MAX, wrap, begin, end);
        draw.AddText(&font, 11, ImVec2(left, c - extent.y / 2), packed(kEmptyText), begin, end, wrap);
        return;
    }

    // Cells take only the middle of the strip, which leaves space for other lanes. A strip from
    // 100 to 180 has its band from 122 to 164, centred on 143.
    const float band_top = top + 22;
    const float band_bottom = bottom - 16;
    const float b = (band_top + band_bottom) / 2;
    build_phone_cells(events, document, axis, layout.max_x, playhead_tick, font, scratch.cells);
    for (const CellGeom& cell : scratch.cells) {
        const float a = std::max(cell.x0, layout.grid_left);
        const float e = std::min(cell.x1, layout.max_x);
        const float lo = std::min(a, e);
        float d = std::max(std::fabs(e - a), 1.0f);
        if (!cell.silent) {
            d = std::max(d, 3.0f);
        }
        const bool narrow = d < 18 && !cell.silent;
        float left = lo;
        // A widened cell may cross the right edge, so it slides left: with max_x 800, a cell at
        // 799 widened to 3 starts at 797.
        if (left + d > layout.max_x) {
            left = std::max(layout.max_x - d, layout.grid_left);
        }
        const Rgba8 role = role_color(cell.role);
        // Silence is tested first, so a silent cell stays faint even while playing; only its
        // outline then gets stronger.
        const std::uint8_t alpha = cell.silent ? 28 : cell.playing ? 120 : narrow ? 80 : 55;
        const float radius = narrow ? 2.0f : 4.0f;
        const ImVec2 min(left, band_top);
        const ImVec2 max(left + d, band_bottom);
        draw.AddRectFilled(min, max, packed(with_alpha(role, alpha)), radius);
        if (cell.playing) {
            stroke_rect_inside(draw, min, max, radius, 2.0f, role);
        } else {
            stroke_rect_inside(draw, min, max, radius, 1.2f, with_alpha(role, 200));
        }
        const float bx = std::clamp(cell.x0, layout.grid_left, layout.max_x);
        const float width = narrow || cell.role == phoneme::PhoneRole::Pre ? 1.5f : 0.9f;
        draw.AddLine(ImVec2(bx, top + 1), ImVec2(bx, bottom - 1), packed(with_alpha(role, 160)), width);
    }

    place_phone_labels(scratch.cells, layout.grid_left, layout.max_x, scratch.labels, scratch.lanes);
    for (const LabelPlace& place : scratch.labels) {
        const float h = place.galley.height;
        // Lanes are 12 pixels apart, positive ones downwards: with b 143 and a height of 10, lane
        // -1 gives y 126. The clamp holds far lanes inside the strip.
        const float y = std::clamp(static_cast<float>(place.lane) * 12 + b - h / 2, top + 1,
                                   std::max(bottom - h - 1, top + 1));
        if (place.outside) {
            // The slot is the text plus 8 and the pill adds 3 on each side, so the text has 7
            // pixels to its left and right.
            const ImVec2 min(place.x - 3, y - 1.5f);
            const ImVec2 max(place.x - 3 + place.width + 6, y - 1.5f + h + 3);
            draw.AddRectFilled(min, max, IM_COL32(255, 255, 255, 230), 3);
            stroke_rect_outside(draw, min, max, 3, 1, place.color);
        }
        const std::string_view text = foundation::bounded_text(place.galley.text);
        draw.AddText(&font, place.galley.size, ImVec2(place.x + (place.width - place.galley.width) / 2, y),
                     packed(place.color), text.data(), text.data() + text.size());
    }
}

} // namespace editor::ui
