// Stage-cache arrays of project files (zstd-compressed 32-bit floats). What
// decodes must encode and decode to the same bits.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "project_store/array_codec.h"

#include <algorithm>
#include <bit>

int fuzz_stage_array(const std::uint8_t* data, std::size_t size) {
    auto values = project_store::decode_f32_zstd({data, size});
    if (!values) {
        return 0;
    }
    auto encoded = project_store::encode_f32_zstd(*values);
    fuzz::require(encoded.has_value(), "a decoded array encodes");
    auto again = project_store::decode_f32_zstd(*encoded);
    const auto same_bits = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    fuzz::require(again.has_value() &&
                      std::equal(again->begin(), again->end(), values->begin(), values->end(), same_bits),
                  "an array round trip keeps every bit");
    return 0;
}
