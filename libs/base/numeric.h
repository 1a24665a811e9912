// Numeric conversions with defined results everywhere.
//
// A float converted to an integer saturates at the type's bounds and NaN
// becomes 0; integer arithmetic can saturate instead of wrapping. Use these
// instead of plain casts wherever a value may be out of range.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace base {

template <std::integral To, std::floating_point From> constexpr To saturating_cast(From value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Compare in long double: every bound of a 64-bit integer is exact there.
    const long double v = value;
    if (v <= static_cast<long double>(std::numeric_limits<To>::min())) {
        return std::numeric_limits<To>::min();
    }
    if (v >= static_cast<long double>(std::numeric_limits<To>::max())) {
        return std::numeric_limits<To>::max();
    }
    return static_cast<To>(value); // truncates toward zero, now in range
}

template <std::integral To, std::integral From> constexpr To saturating_cast(From value) {
    if (std::cmp_less(value, std::numeric_limits<To>::min())) {
        return std::numeric_limits<To>::min();
    }
    if (std::cmp_greater(value, std::numeric_limits<To>::max())) {
        return std::numeric_limits<To>::max();
    }
    return static_cast<To>(value);
}

template <std::integral T> constexpr T saturating_add(T a, T b) {
    T r;
    if (!__builtin_add_overflow(a, b, &r)) {
        return r;
    }
    if constexpr (std::is_signed_v<T>) {
        return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
        return std::numeric_limits<T>::max();
    }
}

template <std::integral T> constexpr T saturating_sub(T a, T b) {
    T r;
    if (!__builtin_sub_overflow(a, b, &r)) {
        return r;
    }
    if constexpr (std::is_signed_v<T>) {
        return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    } else {
        return 0;
    }
}

template <std::integral T> constexpr T saturating_mul(T a, T b) {
    T r;
    if (!__builtin_mul_overflow(a, b, &r)) {
        return r;
    }
    if constexpr (std::is_signed_v<T>) {
        return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
        return std::numeric_limits<T>::max();
    }
}

// A whole decimal number as integer types read it from text: an optional "+"
// (or "-" for signed types), then ASCII digits only, within the type's range.
template <std::integral T> constexpr std::optional<T> parse_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || (std::is_signed_v<T> && text[0] == '-'))) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    T value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const T digit = static_cast<T>(c - '0');
        // Accumulate toward the sign so that the most negative value fits.
        if (__builtin_mul_overflow(value, T{10}, &value) ||
            (negative ? __builtin_sub_overflow(value, digit, &value)
                      : __builtin_add_overflow(value, digit, &value))) {
            return std::nullopt;
        }
    }
    return value;
}

// A decimal 32-bit float as float types read it from text: an optional sign,
// digits with an optional point and exponent, or "inf", "infinity" and "nan"
// in any case; the whole text must be the number. A magnitude too large gives
// infinity and one too small zero, as a plain read would.
std::optional<float> parse_float(std::string_view text);

// Bit 31 of the result is set exactly when `value` is an infinity or NaN:
// the lowest exponent bit added to the exponent bits carries out of them
// when they are all set. OR-ed over many values it checks them all without
// a branch, inside whatever loop reads them.
inline constexpr std::uint32_t kNonFiniteBit = 0x8000'0000u;
inline std::uint32_t non_finite_bit(float value) {
    return (std::bit_cast<std::uint32_t>(value) & 0x7F80'0000u) + 0x0080'0000u;
}

// Whether no value is an infinity or NaN. Checked a block at a time without
// a branch per value, so that it runs at memory speed on long tracks.
bool all_finite(std::span<const float> values);

// Rounding to an integral value: ties to the even neighbour, or away from zero.
double round_half_even(double value);
float round_half_even(float value);
inline double round_half_away(double value) {
    return std::round(value);
}
inline float round_half_away(float value) {
    return std::round(value);
}

// Shortest text that reads back to the same value in the value's own width
// (std::to_chars without precision): "0.1", "1e+21", "inf", "-nan".
std::string shortest_text(double value);
std::string shortest_text(float value);
// The same shortest digits laid out positionally, padded with zeros and never
// in exponent form: "1000000000000000000000", "0.0001", and 2^60 as
// "1152921504606847000" (not its exact digits ...976). NaN and the infinities
// as shortest_text writes them.
std::string shortest_fixed_text(double value);
std::string shortest_fixed_text(float value);

} // namespace base
