// Linear-interpolation resampling of audition tracks to the device's rate.
// Output lengths are exact (n * dst / src in 128-bit integers); output i
// interpolates between the input samples around i * src / dst, holding the
// last input sample past the end.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace editor::playback {

// Mono samples from `src` Hz to `dst` Hz; empty when the input is empty or
// a rate is 0.
std::shared_ptr<const std::vector<float>> resample_mono(std::span<const float> samples, std::uint32_t src,
                                                        std::uint32_t dst);

// Interleaved pairs from `src` Hz to `dst` Hz: a trailing odd sample is
// dropped, except that equal rates copy the whole input.
std::shared_ptr<const std::vector<float>> resample_stereo(std::span<const float> samples, std::uint32_t src,
                                                          std::uint32_t dst);

} // namespace editor::playback
