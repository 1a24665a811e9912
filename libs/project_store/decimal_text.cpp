/*
 * Parses unsigned decimal text digit by digit, giving no value for a stray character or a number
 * that does not fit.
 */
#include "project_store/decimal_text.h"

namespace project_store {

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "+" is refused too.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Either step can overflow: 1844674407370955161 times 10 still fits, but adding 6 reaches
        // 2^64.
        if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

} // namespace project_store
