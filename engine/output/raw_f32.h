// Raw float files: 32-bit floats, little-endian, no header and no count.
#pragma once

#include <span>
#include <string>

namespace engine {

// Each value's four bytes in little-endian order, bit pattern unchanged.
std::string encode_f32_le(std::span<const float> values);

} // namespace engine
