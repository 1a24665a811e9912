// The engine's render WAV: mono, 48 kHz, 16-bit PCM, a 44-byte header.
//
// This is the command line's output writer with its own sample conversion
// (-0.1 dB gain, clamp at -0.01 dBFS); the project store writes its stems with
// a writer of its own.
#pragma once

#include "engine/error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine::output {

inline constexpr std::uint32_t kRenderSampleRate = 48'000;

// One float sample as the 16-bit value the WAV stores; nothing for a
// non-finite sample. 1.0 gives 32392; the largest magnitude is 32729.
std::optional<std::int16_t> pcm16_sample(float sample);

// The 44-byte header of the WAV file of the samples, once every sample has
// been checked: a non-finite one is `NonFiniteOutput`, and a track too long
// for the RIFF sizes `ArithmeticOverflow` (a bad sample is reported as such
// even then).
std::expected<std::string, Error> wav_header(std::span<const float> samples);

// The 16-bit data that follows the header, handed to `write` (a callable
// taking a string_view and returning std::expected<void, E>) in blocks of
// at most kPcm16BlockSamples samples, so that a long track is never held a
// second time; the first failure of `write` ends it and is returned. The
// samples must be ones wav_header accepted.
inline constexpr std::size_t kPcm16BlockSamples = 65'536;
template <class Write>
std::invoke_result_t<Write&, std::string_view> write_pcm16_blocks(std::span<const float> samples,
                                                                  Write&& write) {
    std::string block(2 * std::min(samples.size(), kPcm16BlockSamples), '\0');
    for (std::size_t at = 0; at < samples.size(); at += kPcm16BlockSamples) {
        const std::span<const float> part =
            samples.subspan(at, std::min(kPcm16BlockSamples, samples.size() - at));
        for (std::size_t i = 0; i < part.size(); ++i) {
            const auto bits = static_cast<std::uint16_t>(pcm16_sample(part[i]).value_or(0));
            block[2 * i] = static_cast<char>(bits & 0xFF);
            block[2 * i + 1] = static_cast<char>(bits >> 8);
        }
        if (auto written = write(std::string_view(block.data(), 2 * part.size())); !written) {
            return written;
        }
    }
    return {};
}

// The complete WAV file of the samples: the header and the data above.
std::expected<std::string, Error> wav_bytes(std::span<const float> samples);

} // namespace engine::output
