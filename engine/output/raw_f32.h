// Raw float files: 32-bit floats, little-endian, no header and no count.
#pragma once

#include "engine/error.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::output {

// Each value's four bytes in little-endian order, bit pattern unchanged.
std::string encode_f32_le(std::span<const float> values);

// The same bytes without a copy where the machine's own floats are
// little-endian: a view of the values' memory; elsewhere `storage` takes the
// encoded copy and the view is of it.
std::string_view f32_le_bytes(std::span<const float> values, std::string& storage);

// Every value of the raw float file at `path`, in file order; an empty file
// gives no values. `label` names the file in messages ("F0",
// "mel-spectrogram"). A file of more than `max_values` values (one hour of
// its kind, for the caller to say) is refused before more than that is held:
// by its size when it has one, else as soon as a stream (a pipe, a device)
// has given more. A file whose length is not a multiple of four, or that
// holds an infinity or a NaN, is refused too; a failed read is the system's
// error under "read {label} {path}". The bytes are read straight into the
// values.
std::expected<std::vector<float>, ErrorChain> read_f32_le(const std::filesystem::path& path,
                                                          std::string_view label, std::size_t max_values);

} // namespace engine::output
