#include "editor/playback/resample.h"

#include "base/numeric.h"

#include <algorithm>
#include <array>

namespace editor::playback {

namespace {

// floor(n * dst / src), exact as in 128-bit arithmetic: n = q * src + r
// gives q * dst + r * dst / src, where r * dst fits 64 bits; saturates.
std::size_t output_length(std::size_t n, std::uint32_t src, std::uint32_t dst) {
    const std::uint64_t q = n / src;
    const std::uint64_t r = n % src;
    const std::uint64_t whole = base::saturating_mul<std::uint64_t>(q, dst);
    return base::saturating_cast<std::size_t>(base::saturating_add<std::uint64_t>(whole, r * dst / src));
}

// `frames_out` frames of `Channels` interleaved samples interpolated from
// `frames` input frames. Output i lies at p = i * src / dst (in double
// precision) in the input, between frame k = floor(p) and frame k + 1, at
// the fraction p - k rounded to a float; past the end the last frame is
// held. A track is tens of megabytes: it is written once, block by block
// from a buffer that stays in the cache, instead of zeroed first and written
// over.
template <std::size_t Channels>
std::shared_ptr<std::vector<float>> interpolated(const float* in, std::size_t frames, std::size_t frames_out,
                                                 std::uint32_t src, std::uint32_t dst) {
    auto out = std::make_shared<std::vector<float>>();
    out->reserve(frames_out * Channels);
    const double from = static_cast<double>(src);
    const double to = static_cast<double>(dst);
    const auto last = static_cast<std::int64_t>(frames - 1);
    constexpr std::size_t kBlockFrames = 1024;
    std::array<float, kBlockFrames * Channels> block;
    std::array<double, kBlockFrames> positions;
    for (std::size_t first = 0; first < frames_out; first += kBlockFrames) {
        const std::size_t count = std::min(kBlockFrames, frames_out - first);
        // The positions first, in a loop of their own that the compiler
        // divides two at a time.
        const double base = static_cast<double>(first);
        for (int j = 0; j < static_cast<int>(count); ++j) {
            positions[j] = (base + j) * from / to; // first + j, exactly
        }
        for (std::size_t j = 0; j < count; ++j) {
            // 0 <= p <= frames (i < frames * dst / src), so truncation is
            // the floor and cannot overflow.
            const double p = positions[j];
            const auto k = static_cast<std::int64_t>(p);
            const float t = static_cast<float>(p - static_cast<double>(k));
            const float* a = in + std::min(k, last) * Channels;
            const float* b = in + std::min(k + 1, last) * Channels;
            for (std::size_t c = 0; c < Channels; ++c) {
                block[j * Channels + c] = a[c] + (b[c] - a[c]) * t;
            }
        }
        out->insert(out->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count * Channels));
    }
    return out;
}

} // namespace

std::shared_ptr<const std::vector<float>> resample_mono(std::span<const float> samples, std::uint32_t src,
                                                        std::uint32_t dst) {
    const std::size_t n = samples.size();
    if (n == 0 || src == 0 || dst == 0) {
        return std::make_shared<std::vector<float>>();
    }
    return interpolated<1>(samples.data(), n, output_length(n, src, dst), src, dst);
}

std::shared_ptr<const std::vector<float>> resample_stereo(std::span<const float> samples, std::uint32_t src,
                                                          std::uint32_t dst) {
    if (samples.empty() || src == 0 || dst == 0) {
        return std::make_shared<std::vector<float>>();
    }
    if (src == dst) {
        return std::make_shared<std::vector<float>>(samples.begin(), samples.end());
    }
    const std::size_t m = samples.size() / 2;
    if (m == 0) {
        return std::make_shared<std::vector<float>>();
    }
    return interpolated<2>(samples.data(), m, output_length(m, src, dst), src, dst);
}

} // namespace editor::playback
