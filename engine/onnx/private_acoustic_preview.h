// The acoustic preview of a timed structured score: for every label, its
// phoneme, note and bounds next to the id of the planned phone its engine row
// came from. The editor shows these rows beside the engine's timing.
#pragma once

#include "engine/error.h"

#include "language_protocol/authored_track.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::onnx {

struct PrivateAcousticPreviewRow {
    std::optional<std::int64_t> note; // the label's MIDI key, when it names one
    std::string phoneme;
    std::string source_phone_id;
    std::int64_t start = 0; // 100 ns, after the timing label was applied
    std::int64_t end = 0;

    friend bool operator==(const PrivateAcousticPreviewRow&, const PrivateAcousticPreviewRow&) = default;
};

// The structured score of the three records, re-timed by `timing_lab` (one
// row per label), one preview row per label. Fails with the score's own
// errors, or InvalidTiming when labels and engine rows differ in number.
std::expected<std::vector<PrivateAcousticPreviewRow>, Error>
private_acoustic_preview(const language_protocol::EngineScore& engine_score,
                         const language_protocol::PhonePlan& phone_plan,
                         const language_protocol::AuthoredTrack& authored_track, std::string_view timing_lab);

} // namespace engine::onnx
