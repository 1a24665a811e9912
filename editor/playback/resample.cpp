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

// Where output i falls in the input: the index below it and the fraction
// beyond that index.
struct Position {
    std::uint64_t index;
    float fraction;
};

Position input_position(std::size_t i, std::uint32_t src, std::uint32_t dst) {
    const double p = static_cast<double>(i) * static_cast<double>(src) / static_cast<double>(dst);
    const std::uint64_t k = base::saturating_cast<std::uint64_t>(std::floor(p));
    return {k, static_cast<float>(p - static_cast<double>(k))};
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
    const std::uint64_t last = n - 1;
    for (std::size_t i = 0; i < n_out; ++i) {
        const auto [k, t] = input_position(i, src, dst);
        const float a = samples[std::min(k, last)];
        const float b = samples[std::min(base::saturating_add<std::uint64_t>(k, 1), last)];
        (*out)[i] = a + (b - a) * t;
    }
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
    const std::uint64_t last = m - 1;
    for (std::size_t i = 0; i < m_out; ++i) {
        const auto [k, t] = input_position(i, src, dst);
        const std::size_t k0 = std::min(k, last);
        const std::size_t k1 = std::min(base::saturating_add<std::uint64_t>(k, 1), last);
        const float l0 = samples[2 * k0];
        const float l1 = samples[2 * k1];
        const float r0 = samples[2 * k0 + 1];
        const float r1 = samples[2 * k1 + 1];
        (*out)[2 * i] = l0 + (l1 - l0) * t;
        (*out)[2 * i + 1] = r0 + (r1 - r0) * t;
    }
    return out;
}

} // namespace editor::playback
