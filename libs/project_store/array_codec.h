// The "f32le+zstd" codec of stage-cache float arrays: the values as
// consecutive little-endian 32-bit floats (no header, no count), compressed
// into one zstd frame at level 3. Decoding reads any number of concatenated
// frames. Non-finite values are refused in both directions, and so are frames
// that ask for a window larger than 8 MiB.
#pragma once

#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace project_store {

// The first infinity or NaN fails with Invalid "array contains non-finite f32";
// a compressor failure is an Io error.
std::expected<std::vector<std::uint8_t>, StoreError> encode_f32_zstd(std::span<const float> values);

// The values, or a message: the decompressor's own text, "decoded byte length
// {} is not a multiple of four" or "decoded array contains non-finite f32".
std::expected<std::vector<float>, std::string> decode_f32_zstd(std::span<const std::uint8_t> payload);

} // namespace project_store
