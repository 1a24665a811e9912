// The bytes of a text, as the byte-span interfaces (stage-cache payloads,
// descriptor writes) take them; the text must outlive the span.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace base
