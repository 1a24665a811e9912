// The audible tracks as the mixing callback reads them: the buffers that the
// mix lets through, each with its gains and the meter cell its peak goes to.
#pragma once

#include "editor/playback/mix_params.h"
#include "editor/playback/track_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace editor::playback {

// Where a prepared track's peak goes: the voice channel's cell (0..15) or,
// for any other track, the cell of its index in the loaded track list.
struct MeterSlot {
    enum class Kind : std::uint8_t { Voice, Other };
    Kind kind = Kind::Other;
    std::size_t index = 0;

    friend bool operator==(const MeterSlot&, const MeterSlot&) = default;
};

struct PreparedTrack {
    MeterSlot meter;
    std::shared_ptr<const std::vector<float>> samples; // at the device rate
    std::int64_t start_frame = 0;
    float left_gain = 1.0f;
    float right_gain = 1.0f;
    std::uint16_t channels = 1;
};

// The audible buffers in order: a buffer plays when the first mix entry with
// its id is neither muted nor, while some unmuted entry is soloed, unsoloed.
// A buffer without an entry is left out. Samples are shared, not copied.
std::shared_ptr<const std::vector<PreparedTrack>> prepare_tracks(std::span<const TrackBuffer> buffers,
                                                                 const MixParams& mix);

// The meter slot of a track id: Voice N-1 for "voice-N" with N of one or two
// ASCII digits in 1..16, else Other with `index`.
MeterSlot meter_slot(std::string_view id, std::size_t index);

} // namespace editor::playback
