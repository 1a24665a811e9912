// The rendered F0 curve laid out on the roll: solid runs over the voiced
// frames of the visible time range, broken where the voice is unvoiced or
// leaves MIDI 35..97, and the short gaps inside one sung phone that are
// bridged by a dashed line.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/render_data/rendered_f0.h"
#include "editor/ui/piano_roll/time_axis.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace editor::ui {

struct CanvasLayout;

// A frame's F0 counts as voiced when it is finite and at least 40 Hz.
bool is_voiced_f0(float hz);

// A phone that is sung: not synthetic, role Anchor or Tail, and not "br",
// "pau" or "sil".
bool is_voiced_phone(const phoneme::PhoneEvent& event);

// The time of frame i in 100 ns: round(i x period x 10^7), saturated (NaN
// gives 0).
std::int64_t f0_frame_time(std::size_t frame, double period);

// (found, k): k is the index of the first voiced phone containing the time of
// `frame`; (false, number of events) when none does.
std::pair<bool, std::size_t> can_bridge_f0_gap(std::span<const phoneme::PhoneEvent> events, std::size_t frame,
                                               double period);

// The curve of one frame: its runs (point lists, each ending at an entry of
// `run_ends`) and its bridges (the two ends of each dashed line). Kept by the
// roll state so that steady frames reuse the lists.
struct F0Trace {
    std::vector<ImVec2> points;
    std::vector<std::size_t> run_ends; // one past each run's last point
    std::vector<std::pair<ImVec2, ImVec2>> bridges;

    void clear() {
        points.clear();
        run_ends.clear();
        bridges.clear();
    }
};

// Walks the frames of `f0` that the grid [grid left, max x] of `layout` shows
// on `axis` and fills `trace` (emptied first). A gap [a, b) of unvoiced
// frames is bridged when a > 0, b - a < 4, b is a frame, both neighbours are
// voiced within 4 semitones, and frames a - 1, a and b lie in the same voiced
// phone.
void trace_f0_curve(const render_data::RenderedF0& f0, std::span<const phoneme::PhoneEvent> events,
                    const TimeAxis& axis, const CanvasLayout& layout, float scroll_y, F0Trace& trace);

} // namespace editor::ui
