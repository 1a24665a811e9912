// FLAC streams of the audio rows: 16-bit encoding with fixed 4096-frame
// blocks and a stream holding only STREAMINFO before its frames, and a
// decoder for any FLAC stream of one or two channels.
#pragma once

#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace project_store {

// Encodes interleaved float samples (full scale ±1.0) as a complete 16-bit
// FLAC stream. Each sample is clamped to ±1.0, scaled by 32767 and rounded
// half to even; audio shorter than 16 frames is followed by silent frames up
// to 16. Errors: Invalid "FLAC config: {}", "FLAC encode: {}" or
// "FLAC write: {}" with the encoder's text.
std::expected<std::vector<std::uint8_t>, StoreError>
encode_flac(std::span<const float> samples, std::uint32_t sample_rate, std::uint16_t channels);

struct DecodedFlac {
    std::vector<float> samples; // interleaved, each integer divided by 2^(bits per sample - 1)
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// Decodes a whole FLAC stream. Every decoder error is fatal (no sample is
// returned then): its text, "invalid FLAC channels" or "unsupported FLAC
// stream format". The sample count comes from the frames, not from STREAMINFO.
std::expected<DecodedFlac, std::string> decode_flac(std::span<const std::uint8_t> flac);

} // namespace project_store
