#include "editor/playback/resample.h"

#include "base/numeric.h"

#include <algorithm>
#include <cmath>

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

// Writes `frames_out` interpolated frames of `Channels` interleaved samples
// from `frames` input frames. Output i lies at p = i * src / dst (in double
// precision) in the input, between frame k = floor(p) and frame k + 1, at
// the fraction p - k rounded to a float. The frames whose both neighbours
// lie inside the input take the short path; past them the last frame is
// held.
template <std::size_t Channels>
void interpolate(const float* in, std::size_t frames, float* out, std::size_t frames_out, std::uint32_t src,
                 std::uint32_t dst) {
    const double from = static_cast<double>(src);
    const double to = static_cast<double>(dst);
    const std::uint64_t last = frames - 1;
    std::size_t i = 0;
    for (; i < frames_out; ++i) {
        // p < frames here, so truncation is the floor and cannot overflow.
        const double p = static_cast<double>(i) * from / to;
        const auto k = static_cast<std::uint64_t>(p);
        if (k >= last) {
            break;
        }
        const float t = static_cast<float>(p - static_cast<double>(k));
        const float* a = in + k * Channels;
        for (std::size_t c = 0; c < Channels; ++c) {
            out[i * Channels + c] = a[c] + (a[Channels + c] - a[c]) * t;
        }
    }
    for (; i < frames_out; ++i) {
        const double p = static_cast<double>(i) * from / to;
        const std::uint64_t k = base::saturating_cast<std::uint64_t>(std::floor(p));
        const float t = static_cast<float>(p - static_cast<double>(k));
        const float* a = in + std::min(k, last) * Channels;
        const float* b = in + std::min(base::saturating_add<std::uint64_t>(k, 1), last) * Channels;
        for (std::size_t c = 0; c < Channels; ++c) {
            out[i * Channels + c] = a[c] + (b[c] - a[c]) * t;
        }
    }
}

} // namespace

std::shared_ptr<const std::vector<float>> resample_mono(std::span<const float> samples, std::uint32_t src,
                                                        std::uint32_t dst) {
    auto out = std::make_shared<std::vector<float>>();
    const std::size_t n = samples.size();
    if (n == 0 || src == 0 || dst == 0) {
        return out;
    }
    const std::size_t n_out = output_length(n, src, dst);
    out->resize(n_out);
    interpolate<1>(samples.data(), n, out->data(), n_out, src, dst);
    return out;
}

std::shared_ptr<const std::vector<float>> resample_stereo(std::span<const float> samples, std::uint32_t src,
                                                          std::uint32_t dst) {
    if (samples.empty() || src == 0 || dst == 0) {
        return std::make_shared<std::vector<float>>();
    }
    if (src == dst) {
        return std::make_shared<std::vector<float>>(samples.begin(), samples.end());
    }
    auto out = std::make_shared<std::vector<float>>();
    const std::size_t m = samples.size() / 2;
    if (m == 0) {
        return out;
    }
    const std::size_t m_out = output_length(m, src, dst);
    out->resize(2 * m_out);
    interpolate<2>(samples.data(), m, out->data(), m_out, src, dst);
    return out;
}

} // namespace editor::playback
