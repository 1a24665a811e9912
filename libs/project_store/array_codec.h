// The "f32le+zstd" codec of stage-cache float arrays: the values as
// consecutive little-endian 32-bit floats (no header, no count), compressed
// into one zstd frame at level 3. Decoding reads any number of concatenated
// frames. Non-finite values are refused in both directions, and so are frames
// that ask for a window larger than 8 MiB and arrays over 36,000,000 values
// (an hour of mel spectrogram, far beyond any real stage).
#pragma once

#include "base/uninitialised_allocator.h"
#include "project_store/store_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace project_store {

// The most values a stage array may hold. The widest stage is the mel
// spectrogram, 100 values per 10 ms frame; one voice singing for an hour is
// 360,000 frames, so 36,000,000 values or 144,000,000 bytes. Songs last
// minutes (five minutes of mel is 3,000,000 values, 12 MB): no real stage
// comes near it, and a row that would decode past it is refused as corrupt
// instead of taking the memory.
inline constexpr std::size_t kMaxStageArrayValues = std::size_t{100} * 100 * 60 * 60;

// The first infinity or NaN fails with Invalid "array contains non-finite f32",
// an array over the limit with Invalid too; a compressor failure is an Io
// error.
std::expected<std::vector<std::uint8_t>, StoreError> encode_f32_zstd(std::span<const float> values);

// The values, or a message: the decompressor's own text, "decoded byte length
// {} is not a multiple of four", "decoded array contains non-finite f32", or
// a size over the limit or over what the frames declare. The output never
// grows past the sum of the frames' declared content sizes (when every frame
// declares one); frames that declare none are counted first without keeping
// their bytes, so a small payload takes no more memory than it decodes to
// within the limit.
std::expected<base::FloatArray, std::string> decode_f32_zstd(std::span<const std::uint8_t> payload);

} // namespace project_store
