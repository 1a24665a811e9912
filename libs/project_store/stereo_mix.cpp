#include "project_store/stereo_mix.h"

#include "base/numeric.h"
#include "project_store/audio_rows.h"
#include "project_store/wav.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

namespace project_store {

namespace {

// Output frames mixed per pass: every input adds into one block of the output
// while it is in the cache, instead of each input sweeping the whole mix.
constexpr std::int64_t kBlockFrames = 4096;

// Frame counts times a sample rate, exact.
__extension__ typedef unsigned __int128 Wide;
__extension__ typedef __int128 SignedWide;

// π/4 as the mixer's 32-bit constant.
constexpr float kQuarterPi = 0.7853982f;

// One selected input, checked and placed on the output timeline.
struct PlacedInput {
    const float* samples = nullptr;
    std::uint64_t frames = 0;   // whole input frames, h
    std::int64_t converted = 0; // frames at 48 kHz, L
    std::int64_t offset = 0;    // output frame of converted frame 0 (may be negative)
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    float left_gain = 0.0f;
    float right_gain = 0.0f;
    // Every value is read exactly once by the mix (the mix rate, not cut at
    // the start), so the mix checks each value as it adds it instead of a
    // pass of its own over the whole input first.
    bool checked_while_mixed = false;
};

// Room for `count` samples, none written yet: the mix is tens of megabytes,
// written once.
std::vector<float> reserved_samples(std::size_t count) {
    std::vector<float> samples;
    samples.reserve(count);
    return samples;
}

bool takes_part(const MixInput& input, bool any_solo) {
    return input.kind != 2 && !input.mute && (!any_solo || input.solo);
}

// Adds `count` mono frames, scaled by the two gains, to interleaved stereo
// `out`; the result has bit 31 set when a value read is not finite.
std::uint32_t add_mono(const float* __restrict in, std::size_t count, float gl, float gr,
                       float* __restrict out) {
    std::uint32_t probe = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const float x = in[k];
        probe |= base::non_finite_bit(x);
        out[2 * k] += gl * x;
        out[2 * k + 1] += gr * x;
    }
    return probe;
}

// The same for interleaved stereo frames.
std::uint32_t add_stereo(const float* __restrict in, std::size_t count, float gl, float gr,
                         float* __restrict out) {
    std::uint32_t probe = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const float l = in[2 * k];
        const float r = in[2 * k + 1];
        probe |= base::non_finite_bit(l) | base::non_finite_bit(r);
        out[2 * k] += gl * l;
        out[2 * k + 1] += gr * r;
    }
    return probe;
}

// Adds converted frames [first, end) of `input` at output frames starting
// with `out_frame`, into `out` (interleaved stereo). Returns false when a
// value read at the mix rate is not finite; converted inputs were checked
// whole before the mix.
bool add_frames(const PlacedInput& input, std::int64_t first, std::int64_t end, float* out) {
    const std::size_t c = input.channels;
    const std::size_t second = c == 2 ? 1 : 0;
    const float gl = input.left_gain;
    const float gr = input.right_gain;
    if (input.sample_rate == kMixSampleRate) {
        // The conversion is the identity at the mix rate.
        const std::size_t count = static_cast<std::size_t>(end - first);
        const float* in = input.samples + static_cast<std::size_t>(first) * c;
        const std::uint32_t probe =
            c == 1 ? add_mono(in, count, gl, gr, out) : add_stereo(in, count, gl, gr, out);
        return (probe & base::kNonFiniteBit) == 0;
    }
    const std::uint64_t last = input.frames - 1;
    const double rate = input.sample_rate;
    // Converted frame k (never negative) lies at t = k * rate / 48000 in the
    // input, so truncation is the floor. The positions of a run of frames
    // are divided first, in a loop of their own that the compiler does two
    // at a time.
    constexpr std::int64_t kRun = 512;
    double positions[kRun];
    for (std::int64_t run = first; run < end; run += kRun) {
        const int count = static_cast<int>(std::min(kRun, end - run));
        const double base = static_cast<double>(run);
        for (int j = 0; j < count; ++j) {
            positions[j] = (base + j) * rate / static_cast<double>(kMixSampleRate); // run + j, exactly
        }
        for (int j = 0; j < count; ++j, out += 2) {
            const double t = positions[j];
            const auto v = static_cast<std::uint64_t>(static_cast<std::int64_t>(t));
            const float* a = input.samples + std::min(v, last) * c;
            const float* b = input.samples + std::min(v + 1, last) * c;
            const float w = static_cast<float>(t - static_cast<double>(v));
            const float left = a[0] + (b[0] - a[0]) * w;
            const float right = a[second] + (b[second] - a[second]) * w;
            out[0] += gl * left;
            out[1] += gr * right;
        }
    }
    return true;
}

// Scales `count` summed samples by `gain` in place and returns the largest
// absolute result as float bits. The bits of a float without its sign order
// as its magnitude does, so the largest is an integer maximum, which
// vectorises where a float maximum would not; NaN (bits above infinity's)
// counts as zero.
std::int32_t scale_and_peak(float* samples, std::size_t count, float gain) {
    constexpr std::int32_t kMagnitude = 0x7FFF'FFFF;
    constexpr std::int32_t kInfinity = 0x7F80'0000;
    std::int32_t peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float scaled = samples[i] * gain;
        samples[i] = scaled;
        const std::int32_t magnitude = std::bit_cast<std::int32_t>(scaled) & kMagnitude;
        peak = std::max(peak, magnitude > kInfinity ? 0 : magnitude);
    }
    return peak;
}

} // namespace

std::expected<StereoMix, StoreError> mix_stereo(std::span<const MixInput> inputs, float master_gain) {
    const bool any_solo = std::any_of(inputs.begin(), inputs.end(), [](const MixInput& input) {
        return input.kind != 2 && input.solo && !input.mute;
    });

    // Check every selected input and place it, so that the output can be
    // sized once; the conversion itself happens block by block below.
    std::vector<PlacedInput> placed;
    std::int64_t output_frames = 0;
    // The first failing input decides: an earlier one whose values were left
    // to the mix is checked before a later one's failure is reported.
    const auto fail = [&](StoreError error) -> std::expected<StereoMix, StoreError> {
        for (const PlacedInput& earlier : placed) {
            if (earlier.checked_while_mixed &&
                !base::all_finite(std::span(earlier.samples, earlier.frames * earlier.channels))) {
                return std::unexpected(StoreError::invalid("audio contains non-finite sample"));
            }
        }
        return std::unexpected(std::move(error));
    };
    for (const MixInput& input : inputs) {
        if (!takes_part(input, any_solo)) {
            continue;
        }
        const bool read_once = input.sample_rate == kMixSampleRate && input.offset_frames >= 0;
        if (auto valid = read_once
                             ? validate_audio_format(input.sample_rate, input.channels, input.samples.size())
                             : validate_audio(input.sample_rate, input.channels, input.samples);
            !valid) {
            return fail(std::move(valid.error()));
        }
        const std::uint64_t frames = input.samples.size() / input.channels;
        if (frames == 0) {
            continue;
        }
        // L = floor(h × 48000 / rate), exact in 128 bits.
        const Wide converted = static_cast<Wide>(frames) * kMixSampleRate / input.sample_rate;
        const SignedWide end =
            static_cast<SignedWide>(converted) + std::max<std::int64_t>(input.offset_frames, 0);
        // The mix is held whole, two floats a frame, and stored as an audio
        // row: no longer than a row may be. (A stem's own rate decides how
        // long it lasts at 48 kHz: a few frames at 1 Hz would last hours.)
        if (end > static_cast<SignedWide>(kMaxAudioFrames)) {
            return fail(StoreError::invalid(
                fmt::format("the mix would last {} frames, longer than the {} of an hour at 48 kHz",
                            static_cast<std::uint64_t>(std::min<SignedWide>(
                                end, static_cast<SignedWide>(std::numeric_limits<std::uint64_t>::max()))),
                            kMaxAudioFrames)));
        }
        const float pan = std::clamp(input.pan, -1.0f, 1.0f);
        const float theta = (pan + 1.0f) * kQuarterPi;
        placed.push_back({.samples = input.samples.data(),
                          .frames = frames,
                          .converted = static_cast<std::int64_t>(converted),
                          .offset = input.offset_frames,
                          .sample_rate = input.sample_rate,
                          .channels = input.channels,
                          .left_gain = input.gain * std::cos(theta),
                          .right_gain = input.gain * std::sin(theta),
                          .checked_while_mixed = read_once});
        output_frames = std::max(output_frames, static_cast<std::int64_t>(end));
    }

    // Each block of output frames is summed in a small buffer that stays in
    // the cache, scaled, and appended: the mix is written once, in order.
    StereoMix mix;
    mix.samples = reserved_samples(static_cast<std::size_t>(output_frames) * 2);
    std::vector<float> sums(2 * kBlockFrames);
    std::int32_t peak_bits = 0;
    for (std::int64_t block = 0; block < output_frames; block += kBlockFrames) {
        const std::int64_t block_end = std::min(block + kBlockFrames, output_frames);
        const auto block_samples = static_cast<std::size_t>(block_end - block) * 2;
        std::fill_n(sums.begin(), block_samples, 0.0f);
        for (const PlacedInput& input : placed) {
            // Output frame o holds converted frame o - offset.
            const std::int64_t first_out = std::max(block, input.offset);
            const std::int64_t end_out =
                std::min(block_end, base::saturating_add(input.offset, input.converted));
            if (first_out >= end_out) {
                continue;
            }
            const std::int64_t first = first_out - input.offset;
            if (!add_frames(input, first, end_out - input.offset,
                            sums.data() + static_cast<std::size_t>(first_out - block) * 2)) {
                return std::unexpected(StoreError::invalid("audio contains non-finite sample"));
            }
        }
        peak_bits = std::max(peak_bits, scale_and_peak(sums.data(), block_samples, master_gain));
        mix.samples.insert(mix.samples.end(), sums.begin(),
                           sums.begin() + static_cast<std::ptrdiff_t>(block_samples));
    }
    const float peak = std::bit_cast<float>(peak_bits);
    mix.peak = peak;
    mix.clipped = peak > 1.0f;
    return mix;
}

std::expected<void, StoreError> export_stereo_wav(const std::filesystem::path& destination,
                                                  std::span<const float> samples) {
    if (samples.size() % 2 != 0) {
        return std::unexpected(StoreError::invalid("stereo export has an odd sample count"));
    }
    return write_pcm_wav(destination, samples, 2);
}

} // namespace project_store
