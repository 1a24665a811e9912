/*
 * Compares two JSON trees by recursive descent, stopping at the first difference. Integers are
 * settled first, across signedness; all other values must share a type tag before their contents
 * are compared.
 */
#include "base/json_value.h"

#include <cstdint>

namespace base {

namespace {

bool is_integer(const nlohmann::json& v) {
    return v.is_number_integer(); // signed or unsigned, never a float
}

// Two integers of either signedness compared by value.
bool integers_equal(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.is_number_unsigned() && b.is_number_unsigned()) {
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    // Not unsigned means signed here, because json_equal calls this only once both sides are known
    // to be integers.
    if (!a.is_number_unsigned() && !b.is_number_unsigned()) {
        return a.get<std::int64_t>() == b.get<std::int64_t>();
    }
    const nlohmann::json& u = a.is_number_unsigned() ? a : b;
    const nlohmann::json& s = a.is_number_unsigned() ? b : a;
    const std::int64_t sv = s.get<std::int64_t>();
    // The sign test must come first: cast to unsigned, -1 would become 18446744073709551615 and
    // match that value.
    return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
}

} // namespace

bool json_equal(const nlohmann::json& a, const nlohmann::json& b) {
    // Must precede the type check, since the library tags signed and unsigned integers differently
    // and 5 could fail to equal 5.
    if (is_integer(a) || is_integer(b)) {
        return is_integer(a) && is_integer(b) && integers_equal(a, b);
    }
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case nlohmann::json::value_t::null:
        return true;
    case nlohmann::json::value_t::boolean:
        return a.get<bool>() == b.get<bool>();
    case nlohmann::json::value_t::number_float:
        return a.get<double>() == b.get<double>(); // NaN equals nothing, 0 equals -0
    case nlohmann::json::value_t::string:
        return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case nlohmann::json::value_t::array: {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_equal(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    case nlohmann::json::value_t::object: {
        if (a.size() != b.size()) {
            return false;
        }
        // Both hold their members in key order, so walk them side by side.
        auto ia = a.begin();
        auto ib = b.begin();
        // Equal sizes were checked above, so testing ia alone also keeps ib in range.
        for (; ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !json_equal(ia.value(), ib.value())) {
                return false;
            }
        }
        return true;
    }
    case nlohmann::json::value_t::binary:
        // The library's comparison covers the subtype as well as the bytes.
        return a == b;
    // A discarded value ends up here, so it is unequal even to itself.
    default:
        return false;
    }
}

} // namespace base
