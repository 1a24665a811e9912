// The peak meters shared by the mixing callback and the GUI: one cell per
// voice channel, one for the master and one per loaded track. A cell holds
// the bits of a non-negative float; the callback only raises it, the GUI
// only takes it (reads and resets it in one step).
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editor::playback {

inline constexpr std::size_t kVoiceChannels = 16;

using PeakCell = std::atomic<std::uint32_t>;

struct TrackPeak {
    std::string id;
    mutable PeakCell peak{0};
};

// One record per loaded track list, replaced whole when a list is loaded;
// every cell starts at zero.
struct PeakMeters {
    mutable std::array<PeakCell, kVoiceChannels> voices{};
    mutable PeakCell master{0};
    std::shared_ptr<const std::vector<TrackPeak>> others = std::make_shared<const std::vector<TrackPeak>>();
};

// A fresh record whose other-track cells carry `ids`, in order.
std::shared_ptr<const PeakMeters> make_peak_meters(const std::vector<std::string>& ids);

// Raises the cell to `value` (a non-negative float): compares the bits as
// unsigned integers, which orders non-negative floats numerically.
inline void raise_peak(PeakCell& cell, float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint32_t stored = cell.load(std::memory_order_relaxed);
    while (bits > stored && !cell.compare_exchange_weak(stored, bits, std::memory_order_relaxed)) {
    }
}

// The cell's value, reset to zero in the same step.
inline float take_peak(PeakCell& cell) {
    return std::bit_cast<float>(cell.exchange(0, std::memory_order_relaxed));
}

inline float peak_value(const PeakCell& cell) {
    return std::bit_cast<float>(cell.load(std::memory_order_relaxed));
}

} // namespace editor::playback
