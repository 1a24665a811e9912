// How long the frames took: the last frame's duration and a history of
// (input time, duration) pairs, at most 2000 of them and none older than
// 10 seconds before the newest. The storage is taken once; recording a
// frame allocates nothing after that.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace editor::shell {

struct FrameSample {
    double time = 0; // the toolkit's input time, seconds
    float ms = 0;    // the frame's duration

    friend bool operator==(const FrameSample&, const FrameSample&) = default;
};

// The durations of the recorded frames: their count, mean, minimum, maximum
// and 99th percentile (the sorted durations at round((count - 1) x 0.99)).
struct FrameMsSummary {
    std::size_t count = 0;
    float mean = 0;
    float min = 0;
    float max = 0;
    float p99 = 0;
};

class FrameMsStats {
public:
    static constexpr std::size_t kCapacity = 2000;
    static constexpr double kWindowSeconds = 10.0;

    std::optional<float> last_frame_ms;

    // A finished frame; not-finite durations are not recorded.
    void record(double time, float ms);

    // None until a frame was measured, or while no sample is kept.
    // Allocates nothing.
    std::optional<FrameMsSummary> summary() const;

    std::size_t size() const { return count_; }
    // Oldest first.
    const FrameSample& at(std::size_t index) const;

private:
    std::vector<FrameSample> ring_; // kCapacity entries once the first frame is recorded
    std::size_t head_ = 0;          // index of the oldest
    std::size_t count_ = 0;
};

} // namespace editor::shell
