// A voice channel of the score, 0..15.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>

namespace editor::score {

inline constexpr std::uint8_t kChannelCount = 16;

struct MidiChannel {
    // Readers store the number as written; normalising a loaded score clamps
    // it. Everything else builds channels through the clamping constructor.
    std::uint8_t value = 0;

    constexpr MidiChannel() = default;
    // Clamps to 15 and never refuses.
    constexpr explicit MidiChannel(std::uint8_t n) : value(std::min<std::uint8_t>(n, kChannelCount - 1)) {}

    friend constexpr auto operator<=>(const MidiChannel&, const MidiChannel&) = default;
};

} // namespace editor::score
