/*
 * Checks, rounds, parses and prints floating-point values with results that do not hang on the
 * rounding mode or on padding choices of the library. Parsing and printing go through
 * std::from_chars and std::to_chars, with the cases those treat differently handled around them.
 * The functions share no state, so they can be called in any order.
 */
#include "base/numeric.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace base {

bool all_finite(std::span<const float> values) {
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < values.size(); at += kBlock) {
        const std::span<const float> block = values.subspan(at, std::min(kBlock, values.size() - at));
        // Testing the OR-ed bits once per block keeps the inner loop free of branches, yet stops
        // within 4096 values of a bad one. An infinity gives 0x7F800000 + 0x00800000 = 0x80000000,
        // which sets bit 31. An empty span counts as finite.
        std::uint32_t special = 0;
        for (const float value : block) {
            special |= non_finite_bit(value);
        }
        if ((special & kNonFiniteBit) != 0) {
            return false;
        }
    }
    return true;
}

double round_half_even(double value) {
    // nearbyint honours the current rounding mode, which is to-nearest-even
    // unless someone changed it; say so explicitly instead of relying on it.
    double r = std::round(value);
    // Only exact ties need correcting, as std::round sends them away from zero. For 2.5 it gives
    // 3, then 2 * round(1.25) = 2; for 3.5, 2 * round(1.75) = 4. NaN and infinities fail the
    // comparison and pass through.
    if (std::fabs(value - std::trunc(value)) == 0.5) {
        r = 2.0 * std::round(value / 2.0);
    }
    return r;
}

float round_half_even(float value) {
    float r = std::round(value);
    if (std::fabs(value - std::trunc(value)) == 0.5f) {
        r = 2.0f * std::round(value / 2.0f);
    }
    return r;
}

std::optional<float> parse_float(std::string_view text) {
    // from_chars takes no leading "+", so it is dropped here; "+-1" must then be refused, or it
    // would read as -1.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) {
        return std::nullopt;
    }
    // from_chars leaves value untouched here and does not tell too large from too small. strtod
    // does, but needs the terminated copy: "1e-50" narrows to zero.
    if (ec == std::errc::result_out_of_range) {
        const std::string copy(text);
        return static_cast<float>(std::strtod(copy.c_str(), nullptr));
    }
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

std::string shortest_text(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}
std::string shortest_text(float value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

namespace {

// Fixed notation of its own would write a large whole value with all its
// exact digits; the shortest digits come from the scientific form instead
// ("-d.ddde+XX") and are laid out here.
template <class F> std::string positional_text(F value) {
    // "inf" and "nan" have no exponent part for the code below to split off.
    if (!std::isfinite(value)) {
        return shortest_text(value);
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    std::string_view exponent_text = text.substr(e + 1);
    if (exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Digits before the decimal point.
    const int point = exponent + 1;
    const int length = static_cast<int>(digits.size());
    // 0.0001 arrives as "1e-04": point is -3, so three zeros go between "0." and the digit.
    if (point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits);
    } else if (point >= length) {
        // 1e21 has one digit and point 22, so 21 zeros follow. Zero itself has point 1 and comes
        // out as "0".
        out.append(digits);
        out.append(static_cast<std::size_t>(point - length), '0');
    } else {
        // 123.45 has digits "12345" and point 3, which splits them into "123" and "45".
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

} // namespace

std::string shortest_fixed_text(double value) {
    return positional_text(value);
}
std::string shortest_fixed_text(float value) {
    return positional_text(value);
}

} // namespace base
