// Single-precision kernels over float sequences, for script intrinsics.
//
// Every result is bit for bit that of a plain loop doing one rounded binary32
// operation at a time in the order documented here: no fused multiply-add, no
// wider intermediate, the C library's sinf, expf, powf, log10f, exp2f and
// log2f once per element, reductions accumulated in index order from +0.
// Element-wise kernels work over the common length of their sequences (the
// output included) and leave later output elements unchanged. An input may
// be the very same sequence as the output.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace editor::surface::simd {

// The float nearest 1e-12 (bit pattern 0x2B8CBCCC): the floor of the
// decibel conversion and the smallest peak that normalisation scales.
inline constexpr float kTiny = std::bit_cast<float>(std::uint32_t{0x2B8CBCCC});

void simd_add_into(std::span<const float> a, std::span<const float> b, std::span<float> out); // a + b
void simd_sub_into(std::span<const float> a, std::span<const float> b, std::span<float> out); // a - b
void simd_mul_into(std::span<const float> a, std::span<const float> b, std::span<float> out); // a * b
void simd_add_in_place(std::span<float> target, std::span<const float> other);
void simd_sub_in_place(std::span<float> target, std::span<const float> other); // target - other
void simd_mul_in_place(std::span<float> target, std::span<const float> other);
void simd_scale_into(std::span<const float> x, std::span<float> out, float k); // x * k
void simd_scale_in_place(std::span<float> x, float k);
void simd_axpy_into(std::span<const float> x, std::span<const float> y, std::span<float> out,
                    float alpha);                                                   // (x * alpha) + y
void simd_axpy_in_place(std::span<const float> x, std::span<float> y, float alpha); // y = (x * alpha) + y
// u = 1 - t once; (b * t) + (a * u).
void simd_mix_into(std::span<const float> a, std::span<const float> b, std::span<float> out, float t);
void simd_abs_into(std::span<const float> x, std::span<float> out);  // sign bit cleared, NaN payload kept
void simd_relu_into(std::span<const float> x, std::span<float> out); // x if x > 0, else +0
// r = lo if lo > x, else x; then hi if hi < r, else r. Requires
// clamp_bounds_valid(lo, hi) when any element is processed: returns false
// and writes nothing otherwise.
bool simd_clamp_into(std::span<const float> x, std::span<float> out, float lo, float hi);
bool simd_clamp_in_place(std::span<float> x, float lo, float hi);
void simd_sine_into(std::span<const float> x, std::span<float> out); // sinf
// v = x - x0; v = -v; v = v * k; e = expf(v); 1 / (e + 1).
void simd_sigmoid_into(std::span<const float> x, std::span<float> out, float k, float x0);
// m = x if x > kTiny, else kTiny; log10f(m) * 20.
void simd_gain_to_db_into(std::span<const float> x, std::span<float> out);
// q = x / 20; powf(10, q).
void simd_db_to_gain_into(std::span<const float> x, std::span<float> out);
// Positive finite x: q = x / ref; log2f(q) * 1200. Anything else: +0.
void simd_hertz_to_cent_into(std::span<const float> x, std::span<float> out, float ref);
// q = x / 1200; exp2f(q) * ref.
void simd_cent_to_hertz_into(std::span<const float> x, std::span<float> out, float ref);
float simd_dot(std::span<const float> a, std::span<const float> b); // over the common length
float simd_peak(std::span<const float> x); // largest |x|; NaN never wins; +0 when empty

// The same per-element formulas applied to one array in place.
void abs_in_place(std::span<float> x);
void relu_in_place(std::span<float> x);
void sine_in_place(std::span<float> x);
void sigmoid_in_place(std::span<float> x, float k, float x0);
void gain_to_db_in_place(std::span<float> x);
void db_to_gain_in_place(std::span<float> x);
void hertz_to_cent_in_place(std::span<float> x, float ref);
void cent_to_hertz_in_place(std::span<float> x, float ref);

float sum(std::span<const float> x); // sequential, from +0
// Sequential sum of squares from +0, divided by the element count as a
// float, square-rooted; 0 for an empty sequence.
float rms(std::span<const float> x);
// p = simd_peak(x); when p > kTiny every element is scaled by target / p.
void normalize_in_place(std::span<float> x, float target);

// lo <= hi with neither a NaN.
bool clamp_bounds_valid(float lo, float hi);

} // namespace editor::surface::simd
