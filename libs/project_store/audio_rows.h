// Free functions of the audio rows: the audio check every stored row passes
// and the content identifier of a row. The FLAC codec is in flac_codec.h,
// the store methods in project_store.h.
#pragma once

#include "project_store/audio_track.h"
#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace project_store {

// Invalid "unsupported audio format {} Hz, {} channels" (a rate of 0, or not
// one or two channels), "audio sample count is not frame-aligned" or "audio
// contains non-finite sample". Values beyond ±1.0 pass (they are clamped
// when encoded).
std::expected<void, StoreError> validate_audio(std::uint32_t sample_rate, std::uint16_t channels,
                                               std::span<const float> samples);
// The same without looking at the values: the first two failures only.
std::expected<void, StoreError> validate_audio_format(std::uint32_t sample_rate, std::uint16_t channels,
                                                      std::size_t sample_count);

// Lower-case hex BLAKE3 of the track id, the role's text, the metadata text
// and the FLAC bytes, concatenated with nothing between them.
std::string audio_id(std::string_view track_id, AudioRole role, std::string_view metadata_ron,
                     std::span<const std::uint8_t> flac);

} // namespace project_store
