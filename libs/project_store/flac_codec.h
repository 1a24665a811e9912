// FLAC streams of the audio rows: 16-bit encoding with fixed 4096-frame
// blocks and a stream holding only STREAMINFO before its frames, and a
// decoder for any FLAC stream of one or two channels.
#pragma once

#include "project_store/audio_track.h"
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
// stream format". The sample count comes from the frames, not from
// STREAMINFO. A stream of more than kMaxAudioFrames frames fails with "FLAC
// stream holds more than 172800000 frames, an hour at 48 kHz": before any
// frame is decoded when its STREAMINFO says so, else at the frame that
// passes the limit.
std::expected<DecodedFlac, std::string> decode_flac(std::span<const std::uint8_t> flac);

// decode_flac of the first `frames` frames of a stream (all of it when it
// holds no more): the frame that passes them is cut, and nothing after it
// is decoded or checked.
std::expected<DecodedFlac, std::string> decode_flac_prefix(std::span<const std::uint8_t> flac,
                                                           std::uint64_t frames);

} // namespace project_store
