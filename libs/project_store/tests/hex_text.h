// Shapes of identifiers the store writes as text.
#pragma once

#include <string_view>

namespace store_test {

// Only the digits 0-9 and a-f, and at least one.
inline bool is_lower_hex(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A UUID version 4 (random) in lower-case hyphenated form.
inline bool is_uuid_v4(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return false;
    }
    return is_lower_hex(text.substr(0, 8)) && is_lower_hex(text.substr(9, 4)) && text[14] == '4' &&
           is_lower_hex(text.substr(15, 3)) &&
           std::string_view("89ab").find(text[19]) != std::string_view::npos &&
           is_lower_hex(text.substr(20, 3)) && is_lower_hex(text.substr(24, 12));
}

} // namespace store_test
