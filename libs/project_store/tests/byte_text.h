// Text as the bytes that the codecs take.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace store_test {

inline std::vector<std::uint8_t> as_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace store_test
