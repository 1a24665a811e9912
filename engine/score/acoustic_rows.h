// Acoustic rows: the acoustic model's view of a structured score.
//
// A phone held across slurred notes of different pitches reaches the acoustic
// model as one row per pitch, and a long vowel of such a phone (300 ms or
// more) is cut into up to three rows; every other phone keeps one row. Each
// acoustic label comes with an `AcousticRow` naming its source phone, owner
// and authored notes, and the labels are finally snapped onto the corrected
// timing of their source phones so that a phone's rows exactly fill it.
#pragma once

#include "engine/error.h"
#include "engine/score/label.h"
#include "engine/score/phone_timing.h"

#include "language_protocol/authored_track.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace engine::score {

struct AcousticRow {
    std::string source_phone_id{};       // the engine row's source phone
    std::string owner_id{};              // the planned phone's owner
    std::vector<std::string> note_ids{}; // the authored notes the row sounds
    std::int32_t tone = 0;
    language_protocol::PhoneRole role = language_protocol::PhoneRole::Anchor;
    friend bool operator==(const AcousticRow&, const AcousticRow&) = default;
};

// Acoustic labels and their rows: label i belongs to row i.
struct AcousticRows {
    std::vector<Label> labels;
    std::vector<AcousticRow> rows;
};

// The acoustic labels and rows of a structured score whose timing labels are
// `labels` (one per engine row, in row order), aligned to those labels'
// timing.
std::expected<AcousticRows, Error>
build_acoustic_rows(const language_protocol::EngineScore& engine_score,
                    std::span<const language_protocol::PlannedPhone> phones,
                    const language_protocol::AuthoredTrack& authored_track, std::span<const Label> labels);

// Snaps each run of rows of one source phone onto that phone's corrected span
// (`label_start`..`label_end` of its timing): inner boundaries keep the input
// labels' ends where they fit, every row keeping at least one unit.
std::expected<std::vector<Label>, Error> align_acoustic_labels(std::span<const Label> labels,
                                                               std::span<const AcousticRow> rows,
                                                               const PhoneTimingTable& timings);

} // namespace engine::score
