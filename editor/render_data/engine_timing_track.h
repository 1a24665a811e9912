// The engine's phone timing of one track as the piano roll shows it: the
// phones read back from a timing label, tied to the engine rows and planned
// phones they came from, optionally joined by the acoustic preview's phones.
// Plain values, built on a worker thread and handed to the GUI in a result.
//
//   auto track = EngineTimingTrack::from_lab(label_text, engine_score);
//   if (!track) { show("Decode timing preview: " + track.error()); }
#pragma once

#include "engine/onnx/private_acoustic_preview.h"

#include "language_protocol/engine_score.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::render_data {

using SharedText = std::shared_ptr<const std::string>;

struct EnginePhoneTiming {
    std::optional<std::int64_t> note; // acoustic preview phones only
    SharedText phoneme;
    SharedText source_phone_id;
    std::int64_t start = 0;          // 100 ns
    std::int64_t end = 0;            // 100 ns
    std::size_t source_index = 0;    // position of source_phone_id in the track's list
    std::uint32_t segment_index = 0; // which segment of its planned phone this is
};

struct EngineTimingTrack {
    std::vector<EnginePhoneTiming> phones;    // one per engine row, in row order
    std::vector<SharedText> source_phone_ids; // distinct, in order of first appearance
    std::vector<EnginePhoneTiming> acoustic;  // the acoustic preview's phones, if attached
    std::size_t source_phone_count = 0;       // == source_phone_ids.size()

    // One phone per line of `lab` (blank lines dropped), read with the engine
    // row at the same position; the line and row counts must agree and each
    // line's bounds satisfy 0 <= start < end. Errors name 0-based rows.
    static std::expected<EngineTimingTrack, std::string>
    from_lab(std::string_view lab, const language_protocol::EngineScore& score);

    // Replaces `acoustic` by one phone per row: its source index in this
    // track's ids (0 for an unknown id), its segment index counting the
    // earlier rows of that index.
    void set_private_acoustic(std::span<const engine::onnx::PrivateAcousticPreviewRow> rows);
};

} // namespace editor::render_data
