#include "engine/output/wav.h"

#include "base/numeric.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace engine::output {

namespace {

// -0.1 dB of gain, and the -0.01 dBFS ceiling, as exact 32-bit floats.
const float kGain = std::bit_cast<float>(std::uint32_t{0x3F7D11D1});    // 0.98855311
const float kCeiling = std::bit_cast<float>(std::uint32_t{0x3F7FB498}); // 0.99884939

// Samples converted per appended block.
constexpr std::size_t kBlockSamples = 4096;

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void put_u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

} // namespace

std::optional<std::int16_t> pcm16_sample(float sample) {
    if (!std::isfinite(sample)) {
        return std::nullopt;
    }
    // Every step in single precision, as the stored files expect.
    float y = sample * kGain;
    y = std::clamp(y, -kCeiling, kCeiling);
    const float z = base::round_half_even(y * 32767.0f);
    return base::saturating_cast<std::int16_t>(z);
}

std::expected<std::string, Error> wav_bytes(std::span<const float> samples) {
    // The samples are converted and checked before any size is: a bad sample
    // is reported as such even in a track too long to store.
    const std::uint64_t n = samples.size();
    constexpr std::uint64_t kMaxDataSamples = 0x7FFF'FFFFull;            // 2n fits 32 bits
    constexpr std::uint64_t kMaxRiffSamples = (0xFFFF'FFFFull - 36) / 2; // 36 + 2n fits too
    if (n > kMaxRiffSamples) {
        // Too long to store whatever the samples hold: check them without
        // converting into a buffer that could never be written.
        for (float sample : samples) {
            if (!std::isfinite(sample)) {
                return std::unexpected(Error{Error::NonFiniteOutput{"pcm16 conversion"}});
            }
        }
        return std::unexpected(Error{Error::ArithmeticOverflow{
            n > kMaxDataSamples ? "sizing WAV data chunk" : "sizing WAV RIFF chunk"}});
    }
    const std::uint64_t data_size = 2 * n;

    std::string out;
    out.reserve(44 + data_size);
    out += "RIFF";
    put_u32(out, static_cast<std::uint32_t>(36 + data_size));
    out += "WAVE";
    out += "fmt ";
    put_u32(out, 16);
    put_u16(out, 1); // integer PCM
    put_u16(out, 1); // one channel
    put_u32(out, kRenderSampleRate);
    put_u32(out, kRenderSampleRate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, static_cast<std::uint32_t>(data_size));
    // Converted a block at a time into a small buffer and appended whole:
    // the output is reserved above and written once, never zero-filled.
    std::array<char, 2 * kBlockSamples> block;
    for (std::size_t at = 0; at < samples.size(); at += kBlockSamples) {
        const std::span<const float> part = samples.subspan(at, std::min(kBlockSamples, samples.size() - at));
        for (std::size_t i = 0; i < part.size(); ++i) {
            const std::optional<std::int16_t> value = pcm16_sample(part[i]);
            if (!value) {
                return std::unexpected(Error{Error::NonFiniteOutput{"pcm16 conversion"}});
            }
            const auto bits = static_cast<std::uint16_t>(*value);
            block[2 * i] = static_cast<char>(bits & 0xFF);
            block[2 * i + 1] = static_cast<char>(bits >> 8);
        }
        out.append(block.data(), 2 * part.size());
    }
    return out;
}

} // namespace engine::output
