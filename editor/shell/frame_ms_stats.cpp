/*
 * Keeps the latest frame durations in a fixed ring and sums them up on demand. Recording drops the
 * oldest pair when the ring is full, appends the new one, then drops from the head what has left
 * the time window, so the kept pairs stay one run from oldest to newest. The summary partly sorts
 * a copy on the stack, which leaves the ring's order alone.
 */
#include "editor/shell/frame_ms_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace editor::shell {

void FrameMsStats::record(double time, float ms) {
    if (!std::isfinite(ms)) {
        return;
    }
    last_frame_ms = ms;
    if (ring_.empty()) {
        ring_.resize(kCapacity);
    }
    if (count_ == kCapacity) {
        // The oldest pair makes room: 2000 remain.
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    ring_[(head_ + count_) % kCapacity] = FrameSample{time, ms};
    ++count_;
    // A sample exactly 10 seconds old stays: at time 25 one from 15.0 is kept and one from 14.9
    // goes.
    while (count_ > 0 && ring_[head_].time < time - kWindowSeconds) {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
}

std::optional<FrameMsSummary> FrameMsStats::summary() const {
    if (!last_frame_ms || count_ == 0) {
        return std::nullopt;
    }
    std::array<float, kCapacity> durations;
    FrameMsSummary summary;
    summary.count = count_;
    summary.min = std::numeric_limits<float>::infinity();
    float sum = 0;
    for (std::size_t k = 0; k < count_; ++k) {
        const float ms = at(k).ms;
        durations[k] = ms;
        sum += ms;
        summary.min = std::min(summary.min, ms);
        summary.max = std::max(summary.max, ms);
    }
    summary.mean = sum / static_cast<float>(count_);
    // Every recorded duration is finite, so the order is total; the element
    // at the index is the one a full sort would put there.
    const auto rank = static_cast<std::size_t>(std::round(static_cast<double>(count_ - 1) * 0.99));
    // With 2000 samples, 1999 x 0.99 = 1979.01 gives index 1979; a single sample gives 0.
    const std::size_t index = std::min(rank, count_ - 1);
    std::nth_element(durations.begin(), durations.begin() + static_cast<std::ptrdiff_t>(index),
                     durations.begin() + static_cast<std::ptrdiff_t>(count_));
    summary.p99 = durations[index];
    return summary;
}

const FrameSample& FrameMsStats::at(std::size_t index) const {
    return ring_[(head_ + index) % kCapacity];
}

} // namespace editor::shell
