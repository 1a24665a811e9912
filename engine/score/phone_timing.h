// The time each source phone takes, in the engine rows and in the labels.
//
// Engine rows are paired with labels by position; a source phone cut into
// several rows spans from its earliest start to its latest end. After
// re-timing, the label span of a phone is its corrected timing.
#pragma once

#include "engine/score/label.h"

#include "language_protocol/engine_score.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

namespace engine::score {

struct PhoneTiming {
    std::int64_t row_start = 0;   // earliest start of the phone's engine rows
    std::int64_t row_end = 0;     // latest end of those rows
    std::int64_t label_start = 0; // earliest start of the labels paired with them
    std::int64_t label_end = 0;   // latest end of those labels
    friend bool operator==(const PhoneTiming&, const PhoneTiming&) = default;
};

// Source phone id to its timing. Unordered.
using PhoneTimingTable = std::unordered_map<std::string, PhoneTiming>;

// Pairs rows and labels by position, as many pairs as the shorter list has.
PhoneTimingTable phone_timings(std::span<const language_protocol::EngineRow> rows,
                               std::span<const Label> labels);

} // namespace engine::score
