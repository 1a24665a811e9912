// Built with -ffp-contract=off (editor/CMakeLists.txt): a multiply followed by
// an add must stay two roundings. The element-wise kernels run in blocks of
// eight (two 4-lane SSE vectors, exact binary32 like the scalar tail) and
// finish the remainder one element at a time.
#include "editor/plugins/simd/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <math.h>

namespace editor::surface::simd {

namespace {

// The length rule of the kernels: work stops at the shortest span, and one empty span means no
// work. Output elements past that point are left alone.
std::size_t common(std::size_t a, std::size_t b) {
    return std::min(a, b);
}
std::size_t common(std::size_t a, std::size_t b, std::size_t c) {
    return std::min({a, b, c});
}

// Runs `vector(i)` over whole blocks of eight, `scalar(i)` over the rest.
template <class Vector, class Scalar> void blocks(std::size_t n, Vector vector, Scalar scalar) {
    std::size_t i = 0;
    // Written as i + 8 <= n because n - 8 would wrap around for short inputs. With n = 19 the
    // vector step runs at 0, 4, 8 and 12, and the scalar step at 16, 17 and 18. Both steps must
    // give the same bits, or a result would depend on an element's position.
    for (; i + 8 <= n; i += 8) {
        vector(i);
        vector(i + 4);
    }
    for (; i < n; ++i) {
        scalar(i);
    }
}

float abs_one(float x) {
    // Clears the sign bit through an integer copy, which is the same operation as the vector mask:
    // -0 becomes +0 and a NaN keeps its payload. memcpy avoids reading a float through an integer
    // pointer.
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}
float relu_one(float x) {
    // The comparison is false for NaN and for -0, so both give +0.
    return x > 0.0f ? x : 0.0f;
}
float clamp_one(float x, float lo, float hi) {
    // The operand order decides the special cases. A NaN input fails both comparisons and passes
    // through; with lo = 0 an input of -0 stays -0. For x = 5 in the range 0 to 3, r is 5 and the
    // result is 3.
    const float r = lo > x ? lo : x;
    return hi < r ? hi : r;
}
float sigmoid_one(float x, float k, float x0) {
    // Computes 1 / (1 + e^(-(x - x0) * k)), one rounding per step. At x = x0 with a finite k the
    // exponent is zero and the result 0.5; if expf overflows to infinity the result is 0.
    float v = x - x0;
    v = -v;
    v = v * k;
    const float e = expf(v);
    return 1.0f / (e + 1.0f);
}
float gain_to_db_one(float x) {
    // Anything not greater than kTiny, NaN included, is replaced by kTiny before the logarithm.
    const float m = x > kTiny ? x : kTiny;
    return log10f(m) * 20.0f;
}
float db_to_gain_one(float x) {
    // An input of 20 gives q = 1 and a result of 10; an input of 0 gives 1.
    const float q = x / 20.0f;
    return powf(10.0f, q);
}
float hertz_to_cent_one(float x, float ref) {
    // The negated comparison also catches NaN, so zero, negative, NaN and infinite inputs all give
    // 0, the same value as an input equal to ref. With x = 880 and ref = 440, q is 2 and the
    // result 1200.
    if (!(x > 0.0f) || std::isinf(x)) {
        return 0.0f;
    }
    const float q = x / ref;
    return log2f(q) * 1200.0f;
}
float cent_to_hertz_one(float x, float ref) {
    // Inverse of the conversion above: 1200 with ref 440 gives 2 * 440 = 880. There is no special
    // case here, so a NaN input stays NaN.
    const float q = x / 1200.0f;
    return exp2f(q) * ref;
}

// Every bit but the sign, reinterpreted without conversion. Read as a number the pattern is a NaN,
// so it is only good for bitwise operations.
const __m128 kAbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));

} // namespace

// Unaligned loads and stores are required, since callers guarantee float alignment only, not the
// 16 bytes of an aligned SSE access.
void simd_add_into(std::span<const float> a, std::span<const float> b, std::span<float> out) {
    blocks(
        common(a.size(), b.size(), out.size()),
        [&](std::size_t i) { _mm_storeu_ps(&out[i], _mm_add_ps(_mm_loadu_ps(&a[i]), _mm_loadu_ps(&b[i]))); },
        [&](std::size_t i) { out[i] = a[i] + b[i]; });
}

void simd_sub_into(std::span<const float> a, std::span<const float> b, std::span<float> out) {
    blocks(
        common(a.size(), b.size(), out.size()),
        [&](std::size_t i) { _mm_storeu_ps(&out[i], _mm_sub_ps(_mm_loadu_ps(&a[i]), _mm_loadu_ps(&b[i]))); },
        [&](std::size_t i) { out[i] = a[i] - b[i]; });
}

void simd_mul_into(std::span<const float> a, std::span<const float> b, std::span<float> out) {
    blocks(
        common(a.size(), b.size(), out.size()),
        [&](std::size_t i) { _mm_storeu_ps(&out[i], _mm_mul_ps(_mm_loadu_ps(&a[i]), _mm_loadu_ps(&b[i]))); },
        [&](std::size_t i) { out[i] = a[i] * b[i]; });
}

// Using one span as input and output works because each step loads its elements before storing to
// the same positions. If `other` is shorter, the rest of `target` keeps its values.
void simd_add_in_place(std::span<float> target, std::span<const float> other) {
    simd_add_into(target, other, target);
}

void simd_sub_in_place(std::span<float> target, std::span<const float> other) {
    simd_sub_into(target, other, target);
}

void simd_mul_in_place(std::span<float> target, std::span<const float> other) {
    simd_mul_into(target, other, target);
}

void simd_scale_into(std::span<const float> x, std::span<float> out, float k) {
    const __m128 kk = _mm_set1_ps(k);
    blocks(
        common(x.size(), out.size()),
        [&](std::size_t i) { _mm_storeu_ps(&out[i], _mm_mul_ps(_mm_loadu_ps(&x[i]), kk)); },
        [&](std::size_t i) { out[i] = x[i] * k; });
}

void simd_scale_in_place(std::span<float> x, float k) {
    simd_scale_into(x, x, k);
}

void simd_axpy_into(std::span<const float> x, std::span<const float> y, std::span<float> out, float alpha) {
    const __m128 aa = _mm_set1_ps(alpha);
    blocks(
        common(x.size(), y.size(), out.size()),
        [&](std::size_t i) {
            const __m128 p = _mm_mul_ps(_mm_loadu_ps(&x[i]), aa);
            _mm_storeu_ps(&out[i], _mm_add_ps(p, _mm_loadu_ps(&y[i])));
        },
        [&](std::size_t i) {
            // The product is rounded on its own before the addition, matching the separate
            // multiply and add of the vector step.
            const float p = x[i] * alpha;
            out[i] = p + y[i];
        });
}

void simd_axpy_in_place(std::span<const float> x, std::span<float> y, float alpha) {
    simd_axpy_into(x, y, y, alpha);
}

void simd_mix_into(std::span<const float> a, std::span<const float> b, std::span<float> out, float t) {
    // Weights are t for b and 1 - t for a: a = 2, b = 10, t = 0.25 gives 2.5 + 1.5 = 4. t is not
    // limited to 0..1, so values outside extrapolate.
    const float u = 1.0f - t;
    const __m128 tt = _mm_set1_ps(t);
    const __m128 uu = _mm_set1_ps(u);
    blocks(
        common(a.size(), b.size(), out.size()),
        [&](std::size_t i) {
            const __m128 bt = _mm_mul_ps(_mm_loadu_ps(&b[i]), tt);
            const __m128 au = _mm_mul_ps(_mm_loadu_ps(&a[i]), uu);
            _mm_storeu_ps(&out[i], _mm_add_ps(bt, au));
        },
        [&](std::size_t i) {
            const float bt = b[i] * t;
            const float au = a[i] * u;
            out[i] = bt + au;
        });
}

void simd_abs_into(std::span<const float> x, std::span<float> out) {
    blocks(
        common(x.size(), out.size()),
        [&](std::size_t i) { _mm_storeu_ps(&out[i], _mm_and_ps(_mm_loadu_ps(&x[i]), kAbsMask)); },
        [&](std::size_t i) { out[i] = abs_one(x[i]); });
}

void simd_relu_into(std::span<const float> x, std::span<float> out) {
    const __m128 zero = _mm_setzero_ps();
    blocks(
        common(x.size(), out.size()),
        [&](std::size_t i) {
            const __m128 v = _mm_loadu_ps(&x[i]);
            // All ones where x > 0 (false for NaN and both zeros): x there, +0 elsewhere.
            _mm_storeu_ps(&out[i], _mm_and_ps(_mm_cmpgt_ps(v, zero), v));
        },
        [&](std::size_t i) { out[i] = relu_one(x[i]); });
}

bool clamp_bounds_valid(float lo, float hi) {
    return lo <= hi; // false when either is NaN
}

bool simd_clamp_into(std::span<const float> x, std::span<float> out, float lo, float hi) {
    const std::size_t n = common(x.size(), out.size());
    // With nothing to process the bounds are not examined, the same rule the script binding
    // applies. Otherwise false means bad bounds and an untouched output.
    if (n == 0) {
        return true;
    }
    if (!clamp_bounds_valid(lo, hi)) {
        return false;
    }
    const __m128 ll = _mm_set1_ps(lo);
    const __m128 hh = _mm_set1_ps(hi);
    blocks(
        n,
        [&](std::size_t i) {
            // maxps(a, b) is (a > b) ? a : b and minps(a, b) is (a < b) ? a : b,
            // exactly the two comparisons of the formula, NaN and zeros included.
            const __m128 r = _mm_max_ps(ll, _mm_loadu_ps(&x[i]));
            _mm_storeu_ps(&out[i], _mm_min_ps(hh, r));
        },
        [&](std::size_t i) { out[i] = clamp_one(x[i], lo, hi); });
    return true;
}

bool simd_clamp_in_place(std::span<float> x, float lo, float hi) {
    return simd_clamp_into(x, x, lo, hi);
}

void simd_sine_into(std::span<const float> x, std::span<float> out) {
    const std::size_t n = common(x.size(), out.size());
    // One library call per element instead of vector blocks; the sigmoid, decibel and cent kernels
    // below work the same way.
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = sinf(x[i]);
    }
}

void simd_sigmoid_into(std::span<const float> x, std::span<float> out, float k, float x0) {
    const std::size_t n = common(x.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = sigmoid_one(x[i], k, x0);
    }
}

void simd_gain_to_db_into(std::span<const float> x, std::span<float> out) {
    const std::size_t n = common(x.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = gain_to_db_one(x[i]);
    }
}

void simd_db_to_gain_into(std::span<const float> x, std::span<float> out) {
    const std::size_t n = common(x.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = db_to_gain_one(x[i]);
    }
}

void simd_hertz_to_cent_into(std::span<const float> x, std::span<float> out, float ref) {
    const std::size_t n = common(x.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = hertz_to_cent_one(x[i], ref);
    }
}

void simd_cent_to_hertz_into(std::span<const float> x, std::span<float> out, float ref) {
    const std::size_t n = common(x.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = cent_to_hertz_one(x[i], ref);
    }
}

float simd_dot(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = common(a.size(), b.size());
    float s = 0.0f;
    // Added strictly from first to last in one accumulator. Float addition is not associative, so
    // splitting the sum over lanes would change results.
    for (std::size_t i = 0; i < n; ++i) {
        const float p = a[i] * b[i];
        s = s + p;
    }
    return s;
}

float simd_peak(std::span<const float> x) {
    // A maximum does not depend on order: one per lane, then across lanes.
    __m128 lanes = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= x.size(); i += 8) {
        // The running maximum must be the second operand: maxps returns its second operand when
        // either is NaN, so a NaN element is skipped and not stored in the lane.
        lanes = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(&x[i]), kAbsMask), lanes);
        lanes = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(&x[i + 4]), kAbsMask), lanes);
    }
    float lane[4];
    _mm_storeu_ps(lane, lanes);
    float p = 0.0f;
    // Folds the four lanes into one value, then the loop below continues at the index where the
    // blocks stopped. The comparison ignores NaN as the lanes do, and starting from 0 makes an
    // empty input give 0.
    for (float m : lane) {
        p = m > p ? m : p;
    }
    for (; i < x.size(); ++i) {
        const float m = abs_one(x[i]);
        p = m > p ? m : p;
    }
    return p;
}

void abs_in_place(std::span<float> x) {
    simd_abs_into(x, x);
}

void relu_in_place(std::span<float> x) {
    simd_relu_into(x, x);
}

void sine_in_place(std::span<float> x) {
    simd_sine_into(x, x);
}

void sigmoid_in_place(std::span<float> x, float k, float x0) {
    simd_sigmoid_into(x, x, k, x0);
}

void gain_to_db_in_place(std::span<float> x) {
    simd_gain_to_db_into(x, x);
}

void db_to_gain_in_place(std::span<float> x) {
    simd_db_to_gain_into(x, x);
}

void hertz_to_cent_in_place(std::span<float> x, float ref) {
    simd_hertz_to_cent_into(x, x, ref);
}

void cent_to_hertz_in_place(std::span<float> x, float ref) {
    simd_cent_to_hertz_into(x, x, ref);
}

float sum(std::span<const float> x) {
    float s = 0.0f;
    for (float v : x) {
        // Order matters as in simd_dot(): 1e8, 1, -1e8 gives 0, because 1e8 + 1 rounds back to
        // 1e8, while another order could give 1.
        s = s + v;
    }
    return s;
}

float rms(std::span<const float> x) {
    // Without this, an empty input would divide 0 by 0 and return NaN.
    if (x.empty()) {
        return 0.0f;
    }
    float s = 0.0f;
    for (float v : x) {
        const float p = v * v;
        s = s + p;
    }
    const float n = static_cast<float>(x.size());
    const float q = s / n;
    return std::sqrt(q);
}

void normalize_in_place(std::span<float> x, float target) {
    const float p = simd_peak(x);
    // A peak at or below kTiny leaves the array unchanged, which avoids dividing by zero or
    // scaling near-silence up enormously. With a peak of 0.5 and a target of 1 the factor is 2, so
    // 0.25 and -0.5 become 0.5 and -1.
    if (p > kTiny) {
        const float f = target / p;
        simd_scale_in_place(x, f);
    }
}

} // namespace editor::surface::simd
