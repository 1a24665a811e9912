#include "editor/shell/frame_ms_stats.h"

#include <cmath>

namespace editor {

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
    while (count_ > 0 && ring_[head_].time < time - kWindowSeconds) {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
}

const FrameSample& FrameMsStats::at(std::size_t index) const {
    return ring_[(head_ + index) % kCapacity];
}

} // namespace editor
