// The engine's render WAV: mono, 48 kHz, 16-bit PCM, a 44-byte header.
//
// This is the command line's output writer with its own sample conversion
// (-0.1 dB gain, clamp at -0.01 dBFS); the project store writes its stems with
// a writer of its own.
#pragma once

#include "engine/error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace engine::output {

inline constexpr std::uint32_t kRenderSampleRate = 48'000;

// One float sample as the 16-bit value the WAV stores; nothing for a
// non-finite sample. 1.0 gives 32392; the largest magnitude is 32729.
std::optional<std::int16_t> pcm16_sample(float sample);

// The complete WAV file of the samples.
std::expected<std::string, Error> wav_bytes(std::span<const float> samples);

} // namespace engine::output
