// The Timing mode's bottom strip: two lanes that compare, phone by phone, the
// active voice's plan as edited (EDITED) with the phone timing the engine's
// timing model produced for it (ENGINE), and the tooltip of a hovered phone.
// The lanes only show; boundaries are edited on the grid above them.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/render_data/engine_timing_track.h"
#include "editor/ui/piano_roll/canvas_painting.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace editor::ui {

// A phone added to the plan rather than planned for a note (the trailing
// pause): the phone bar's synthetic mark.
bool is_synthetic_phone(const phoneme::PhoneEvent& event);

// The edited events in the engine's order, one per engine source phone id;
// none when the two do not correspond. Phone ids map to the last edited
// event that carries them; every engine id must be known, and every edited
// event the engine does not know must be the synthetic "trail-pau".
std::optional<std::vector<const phoneme::PhoneEvent*>>
engine_aligned_edited(std::span<const phoneme::PhoneEvent> edited,
                      std::span<const render_data::SharedText> engine_ids);

// The engine's time of one source phone: from the start of its first timing
// row to the end of its last, and how many rows (segments) it has.
struct EngineSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::size_t segments = 0;
};

// The span of source phone `source` over the track's timing rows; none
// when no row has that source index.
std::optional<EngineSpan> engine_span_of(const render_data::EngineTimingTrack& track, std::size_t source);

// engine_span_of of every source phone below `sources`, in one pass over the
// rows.
std::vector<std::optional<EngineSpan>> engine_spans(const render_data::EngineTimingTrack& track,
                                                    std::size_t sources);

// The hover text of a phone: its plan, its edit, the engine's total and the
// differences, and with `row` the engine segment (and its private MIDI).
std::string timing_phone_tooltip_text(const phoneme::PhoneEvent& edited, const EngineSpan& span,
                                      const render_data::EnginePhoneTiming* row);

// One phone box of a lane between `top` and `bottom`: at least one pixel
// wide, labelled when 14 pixels or wider, outlined 2 pixels when emphasised.
void draw_lane_box(const RollPaint& paint, std::int64_t start, std::int64_t end, std::string_view label,
                   Rgba8 fill, float top, float bottom, Rgba8 outline, bool emphasis);

// Both lanes with their frame, grid lines, labels and messages.
void draw_timing_compare_lanes(const RollPaint& paint);

// The tooltip of the phone under (x, y) in the strip; none when nothing is
// hit or the engine's timing is missing or does not correspond.
std::optional<std::string> timing_lane_tooltip(const PianoRollArgs& args, const CanvasLayout& layout,
                                               const TimeAxis& axis, float x, float y);

} // namespace editor::ui
