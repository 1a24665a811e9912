#include "engine/output/wav.h"

#include "base/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine::output {

namespace {

// -0.1 dB of gain, and the -0.01 dBFS ceiling, as exact 32-bit floats.
const float kGain = std::bit_cast<float>(std::uint32_t{0x3F7D11D1});    // 0.98855311
const float kCeiling = std::bit_cast<float>(std::uint32_t{0x3F7FB498}); // 0.99884939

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

std::expected<std::string, Error> wav_header(std::span<const float> samples) {
    // The samples are checked before any size is: a bad sample is reported
    // as such even in a track too long to store.
    if (!base::all_finite(samples)) {
        return std::unexpected(Error{Error::NonFiniteOutput{"pcm16 conversion"}});
    }
    const std::uint64_t n = samples.size();
    constexpr std::uint64_t kMaxDataSamples = 0x7FFF'FFFFull;            // 2n fits 32 bits
    constexpr std::uint64_t kMaxRiffSamples = (0xFFFF'FFFFull - 36) / 2; // 36 + 2n fits too
    if (n > kMaxRiffSamples) {
        return std::unexpected(Error{Error::ArithmeticOverflow{
            n > kMaxDataSamples ? "sizing WAV data chunk" : "sizing WAV RIFF chunk"}});
    }
    const std::uint64_t data_size = 2 * n;

    std::string out;
    out.reserve(44);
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
    return out;
}

std::expected<std::string, Error> wav_bytes(std::span<const float> samples) {
    auto out = wav_header(samples);
    if (!out) {
        return out;
    }
    // Reserved once and appended to, never zero-filled.
    out->reserve(out->size() + 2 * samples.size());
    auto appended = write_pcm16_blocks(samples, [&](std::string_view block) -> std::expected<void, Error> {
        out->append(block);
        return {};
    });
    if (!appended) {
        return std::unexpected(std::move(appended.error()));
    }
    return out;
}

} // namespace engine::output
