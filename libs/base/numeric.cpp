#include "base/numeric.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace base {

double round_half_even(double value) {
    // nearbyint honours the current rounding mode, which is to-nearest-even
    // unless someone changed it; say so explicitly instead of relying on it.
    double r = std::round(value);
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

namespace {

template <class F> std::string to_text(F value, std::chars_format format, bool plain) {
    char buffer[512];
    auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, format)
                        : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

std::optional<float> parse_float(std::string_view text) {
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
    return to_text(value, std::chars_format::general, false);
}
std::string shortest_text(float value) {
    return to_text(value, std::chars_format::general, false);
}
namespace {

// The shortest round-trip digits laid out positionally. std::to_chars in
// fixed form prints every digit of the exact value instead (2^60 would read
// "1152921504606846976"), so take the digits from the scientific form and
// pad with zeros.
template <class F> std::string positional_text(F value) {
    if (!std::isfinite(value)) {
        return to_text(value, std::chars_format::general, false);
    }
    const std::string scientific = to_text(value, std::chars_format::scientific, true);
    const std::size_t e = scientific.find('e');
    std::string_view mantissa(scientific.data(), e);
    std::string result;
    if (!mantissa.empty() && mantissa[0] == '-') {
        result.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    const int exponent = std::stoi(scientific.substr(e + 1));
    const int whole = exponent + 1; // digits before the point
    if (whole <= 0) {
        result.append("0.");
        result.append(static_cast<std::size_t>(-whole), '0');
        result.append(digits);
    } else if (static_cast<std::size_t>(whole) >= digits.size()) {
        result.append(digits);
        result.append(static_cast<std::size_t>(whole) - digits.size(), '0');
    } else {
        result.append(digits, 0, static_cast<std::size_t>(whole));
        result.push_back('.');
        result.append(digits, static_cast<std::size_t>(whole));
    }
    return result;
}

} // namespace

std::string shortest_fixed_text(double value) {
    return positional_text(value);
}
std::string shortest_fixed_text(float value) {
    return positional_text(value);
}

} // namespace base
