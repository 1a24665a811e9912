// One visible phone boundary of the Timing mode: the handle between two
// consecutive displayed phones, named by the phone after it.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/score/note_id.h"

#include <cstddef>
#include <cstdint>

namespace editor::ui {

struct TimingSpan {
    score::NoteId note_id;       // the note that owns the phone after the boundary
    std::size_t phone_index = 0; // that phone's position within its note
    std::size_t left_event = 0;  // the phone before the boundary, in the displayed events
    std::size_t right_event = 0; // always left_event + 1
    double tick = 0;             // the right phone's displayed start
    float left_end_x = 0;        // x of the left phone's displayed end
    float right_start_x = 0;     // x of the right phone's displayed start
    float boundary_x = 0;        // the handle's x (equal to right_start_x)
    float base_x = 0;            // x of the right phone's start before timing edits
    phoneme::PhoneRole role = phoneme::PhoneRole::Tail;
    bool joined = false; // the two phones touch (within 1 ms), as planned or as displayed
    bool edited = false; // the boundary differs from the plan

    friend bool operator==(const TimingSpan&, const TimingSpan&) = default;
};

// Where a secondary click on the ruler aimed the tempo menu: a plain ruler
// position (tag 0), an existing tempo anchor (tag 1) or nothing yet (tag 2,
// treated as the anchor at tick 0).
struct TempoMenuTarget {
    std::uint32_t tag = 2;
    std::uint32_t anchor_tick = 0;
    std::uint32_t clicked_tick = 0;

    friend bool operator==(const TempoMenuTarget&, const TempoMenuTarget&) = default;
};

} // namespace editor::ui
