// What the two JSON readers share: the texts of their messages and the
// integer range checks. Only the readers' own .cpp files include this.
#pragma once

#include "base/record_description.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base::json_detail {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; `none` when there are none.
std::string one_of(const std::vector<std::string_view>& names, std::string_view none);
// The names of the record's fields, in order.
std::vector<std::string_view> field_names(const RecordDescription& record);
// "string \"...\"", "floating point `1.5`", "integer `-3`".
std::string describe_string(std::string_view text);
std::string describe_float(double value);
std::string describe_integer(std::uint64_t magnitude, bool negative);

template <class T> constexpr std::string_view type_text() {
    if constexpr (std::is_same_v<T, std::int8_t>) {
        return "i8";
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return "i16";
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return "i32";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return "i64";
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return "u8";
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return "u16";
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return "u32";
    } else {
        return "u64";
    }
}

// Does the integer fit T? Sets value when it does.
template <class T> bool integer_fits(std::uint64_t magnitude, bool negative, T& value) {
    if (!negative || magnitude == 0) {
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return false;
        }
        value = static_cast<T>(magnitude);
        return true;
    }
    if constexpr (std::is_unsigned_v<T>) {
        return false;
    } else {
        const std::uint64_t limit = static_cast<std::uint64_t>(-(std::numeric_limits<T>::min() + 1)) + 1;
        if (magnitude > limit) {
            return false;
        }
        value = static_cast<T>(0 - magnitude);
        return true;
    }
}

} // namespace base::json_detail
