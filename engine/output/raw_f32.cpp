#include "engine/output/raw_f32.h"

#include <bit>
#include <cstdint>

namespace engine {

std::string encode_f32_le(std::span<const float> values) {
    std::string out;
    out.resize(values.size() * 4);
    std::size_t at = 0;
    for (float value : values) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            out[at++] = static_cast<char>((bits >> shift) & 0xFF);
        }
    }
    return out;
}

} // namespace engine
