#include "editor/playback/output_mix.h"

#include "base/numeric.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <variant>

namespace editor::playback {

namespace {

constexpr float kFadeStep = 0.0078125f; // 1/128
// Frames mixed track by track at a time, on the stack.
constexpr std::size_t kBlockFrames = 256;

// The larger magnitude, a number when either is; 0 unless above 0.
float meter_value(float a, float b) {
    const float v = std::fmax(std::fabs(a), std::fabs(b));
    return v > 0.0f ? v : 0.0f;
}

PeakCell* meter_cell(const PeakMeters& meters, MeterSlot slot) {
    if (slot.kind == MeterSlot::Kind::Voice) {
        return slot.index < kVoiceChannels ? &meters.voices[slot.index] : nullptr;
    }
    const std::vector<TrackPeak>& others = *meters.others;
    return slot.index < others.size() ? &others[slot.index].peak : nullptr;
}

// The sample index of frame `f` of a track, or nullopt when the track has no
// sample there.
std::optional<std::size_t> sample_index(const PreparedTrack& track, std::uint64_t f, std::size_t count) {
    std::uint64_t r = 0;
    if (track.start_frame >= 0) {
        const auto start = static_cast<std::uint64_t>(track.start_frame);
        if (f < start) {
            return std::nullopt;
        }
        r = f - start;
    } else {
        const std::uint64_t skipped = 0 - static_cast<std::uint64_t>(track.start_frame);
        if (__builtin_add_overflow(f, skipped, &r)) {
            return std::nullopt;
        }
    }
    std::uint64_t k = 0;
    if (__builtin_mul_overflow(r, std::max<std::uint64_t>(track.channels, 1), &k) || k >= count) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(k);
}

// The frames j of a block (frame first + j) at which a track has samples:
// j0 <= j < j1, the first of them at track frame r0. Contiguous, since the
// track frame grows by one with j.
struct TrackSpan {
    std::size_t j0 = 0;
    std::size_t j1 = 0;
    std::uint64_t r0 = 0;
};

TrackSpan track_span(const PreparedTrack& track, std::uint64_t first, std::size_t n, std::size_t count) {
    const std::uint64_t channels = std::max<std::uint64_t>(track.channels, 1);
    // Frames r with r * channels < count.
    const std::uint64_t frames = count / channels + (count % channels != 0 ? 1 : 0);
    TrackSpan span;
    if (track.start_frame >= 0) {
        const auto start = static_cast<std::uint64_t>(track.start_frame);
        span.j0 = start > first ? static_cast<std::size_t>(std::min<std::uint64_t>(start - first, n)) : 0;
        span.r0 = first + span.j0 - start;
    } else {
        const std::uint64_t skipped = 0 - static_cast<std::uint64_t>(track.start_frame);
        if (__builtin_add_overflow(first, skipped, &span.r0)) {
            return {};
        }
    }
    if (span.j0 < n && span.r0 < frames) {
        span.j1 = span.j0 + static_cast<std::size_t>(std::min<std::uint64_t>(n - span.j0, frames - span.r0));
    } else {
        span.j1 = span.j0;
    }
    return span;
}

// Four floats in one vector register, and their bits.
using Floats4 = float __attribute__((vector_size(16)));
using Bits4 = std::uint32_t __attribute__((vector_size(16)));

Floats4 load4(const float* p) {
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4(float* p, Floats4 v) {
    std::memcpy(p, &v, sizeof v);
}

// Adds one track's frames first .. first + n to the sums (left and right of
// each frame side by side), in track order as every frame's sum wants, and
// raises its meter cell by the loudest of them (the same peak as raising it
// frame by frame).
void add_track(const PreparedTrack& track, PeakCell* cell, std::uint64_t first, std::size_t n, float* sums) {
    const std::vector<float>& samples = *track.samples;
    const float* data = samples.data();
    const std::size_t count = samples.size();
    const bool pairs = track.channels >= 2;
    const float left_gain = track.left_gain;
    const float right_gain = track.right_gain;
    float peak = 0.0f;
    // A not-a-number sample leaves the peak as it is, as meter_value does.
    auto raise = [&peak](float v) {
        const float magnitude = std::fabs(v);
        peak = magnitude > peak ? magnitude : peak;
    };
    auto add = [&](std::size_t j, std::size_t k) {
        float l = data[k];
        float rr = pairs && k + 1 < count ? data[k + 1] : l;
        l *= left_gain;
        rr *= right_gain;
        sums[2 * j] += l;
        sums[2 * j + 1] += rr;
        raise(l);
        raise(rr);
    };
    std::uint64_t last_frame = 0;
    if (__builtin_add_overflow(first, n, &last_frame)) {
        // Near the end of the 64-bit timeline frames saturate: one by one.
        for (std::size_t j = 0; j < n; ++j) {
            const std::optional<std::size_t> k =
                sample_index(track, base::saturating_add<std::uint64_t>(first, j), count);
            if (k) {
                add(j, *k);
            }
        }
    } else {
        const TrackSpan span = track_span(track, first, n, count);
        const std::size_t channels = std::max<std::size_t>(track.channels, 1);
        std::size_t k = static_cast<std::size_t>(span.r0) * channels;
        std::size_t j = span.j0;
        // The frames whose samples are all there take the short paths; a
        // last frame cut short by the end of the samples goes through add.
        std::size_t whole_end = span.j1;
        if (whole_end > j && k + (whole_end - j - 1) * channels + (pairs ? 1 : 0) >= count) {
            --whole_end;
        }
        const float* frame = data + k;
        if (channels <= 2) {
            // Mono and stereo, the usual cases, two frames at a time as one
            // vector of four sums (left, right, left, right), each place
            // with a peak of its own: the loudest of them all is the same
            // peak.
            const Floats4 gains = {left_gain, right_gain, left_gain, right_gain};
            Floats4 lanes = {};
            auto add_two = [&](float* sum, Floats4 values) {
                values *= gains;
                store4(sum, load4(sum) + values);
                const Floats4 magnitude = std::bit_cast<Floats4>(std::bit_cast<Bits4>(values) & 0x7fffffffu);
                lanes = magnitude > lanes ? magnitude : lanes;
            };
            if (channels == 2) {
                for (; j + 2 <= whole_end; j += 2, frame += 4) {
                    add_two(sums + 2 * j, load4(frame));
                }
            } else {
                for (; j + 2 <= whole_end; j += 2, frame += 2) {
                    add_two(sums + 2 * j, Floats4{frame[0], frame[0], frame[1], frame[1]});
                }
            }
            for (int u = 0; u < 4; ++u) {
                raise(lanes[u]);
            }
        }
        for (; j < whole_end; ++j, frame += channels) {
            const float l = frame[0] * left_gain;
            const float r = frame[pairs ? 1 : 0] * right_gain;
            sums[2 * j] += l;
            sums[2 * j + 1] += r;
            raise(l);
            raise(r);
        }
        for (k += (j - span.j0) * channels; j < span.j1; ++j, k += channels) {
            add(j, k);
        }
    }
    if (cell != nullptr && peak > 0.0f) {
        raise_peak(*cell, peak);
    }
}

float convert(float s, float*) {
    return s;
}
std::int16_t convert(float s, std::int16_t*) {
    return to_i16_sample(s);
}
std::uint16_t convert(float s, std::uint16_t*) {
    return to_u16_sample(s);
}

template <class Sample> void mix(StreamState& state, std::span<Sample> out) {
    {
        const bool playing = state.playing->load(std::memory_order_acquire);
        const std::shared_ptr<const SharedAudio> audio = state.audio->load();
        const std::shared_ptr<const PeakMeters> meters = state.meters->load();
        const std::uint64_t pos = state.position->load();
        const std::uint64_t total = state.total_frames->load();

        if (!playing && state.was_playing) {
            state.fade_remaining = kCrossFadeFrames;
            state.fade_from = state.last_frame;
        } else if (playing && (!state.was_playing || !state.last_advance || *state.last_advance != pos)) {
            state.fade_remaining = kCrossFadeFrames;
            state.fade_from = state.was_playing ? state.last_frame : StereoFrame{};
        }

        const std::size_t channels = std::max<std::size_t>(state.device_channels, 1);
        const std::size_t frames = out.size() / channels;
        // Frames the buffer touches: a shorter last chunk counts as a frame.
        const std::size_t chunks = (out.size() + channels - 1) / channels;
        const std::vector<PreparedTrack>& tracks = *audio->prepared;
        float sums[2 * kBlockFrames];
        for (std::size_t block = 0; block < chunks; block += kBlockFrames) {
            const std::size_t n = std::min(kBlockFrames, chunks - block);
            std::fill_n(sums, 2 * n, 0.0f);
            if (playing) {
                const std::uint64_t first = base::saturating_add<std::uint64_t>(pos, block);
                for (const PreparedTrack& track : tracks) {
                    add_track(track, meter_cell(*meters, track.meter), first, n, sums);
                }
            }
            for (std::size_t j = 0; j < n; ++j) {
                float l = sums[2 * j];
                float r = sums[2 * j + 1];
                if (state.fade_remaining > 0) {
                    const float w =
                        static_cast<float>(129 - std::min(state.fade_remaining, kCrossFadeFrames)) *
                        kFadeStep;
                    l = state.fade_from.left + w * (l - state.fade_from.left);
                    r = state.fade_from.right + w * (r - state.fade_from.right);
                    --state.fade_remaining;
                }
                state.last_frame = {l, r};
                if (playing) {
                    raise_peak(meters->master, meter_value(l, r));
                }
                const std::size_t begin = (block + j) * channels;
                const std::size_t end = std::min(begin + channels, out.size());
                for (std::size_t s = begin; s < end; ++s) {
                    const std::size_t c = s - begin;
                    out[s] = convert(c == 0 ? l : c == 1 ? r : 0.0f, static_cast<Sample*>(nullptr));
                }
            }
        }

        if (!playing) {
            state.last_advance.reset();
        } else {
            const std::uint64_t adv = pos > total ? 0 : std::min<std::uint64_t>(total - pos, frames);
            if (adv > 0) {
                const std::uint64_t next = base::saturating_add(pos, adv);
                std::uint64_t expected = pos;
                if (state.position->compare_exchange_strong(expected, next)) {
                    state.last_advance = next;
                } else {
                    state.last_advance.reset();
                }
            }
        }
        state.was_playing = playing;
    }
    // Both snapshots are let go above; only now may the control thread drop
    // what it retired before this call.
    state.completed_calls->fetch_add(1, std::memory_order_release);
}

} // namespace

std::int16_t to_i16_sample(float s) {
    return base::saturating_cast<std::int16_t>(s * 32768.0f);
}

std::uint16_t to_u16_sample(float s) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to_i16_sample(s)) ^ 0x8000u);
}

void mix_output(StreamState& state, std::span<float> out) {
    mix(state, out);
}
void mix_output(StreamState& state, std::span<std::int16_t> out) {
    mix(state, out);
}
void mix_output(StreamState& state, std::span<std::uint16_t> out) {
    mix(state, out);
}
void mix_output(StreamState& state, audio_output::SampleBuffer out) {
    std::visit([&state](auto buffer) { mix(state, buffer); }, out);
}

void report_stream_error(std::string_view text) {
    fmt::print(stderr, "audio stream error: {}\n", text);
    std::fflush(stderr);
}

std::expected<std::unique_ptr<audio_output::OutputStream>, std::string>
build_stream(const audio_output::OutputHost& host, const std::string& device, std::uint16_t channels,
             std::uint32_t sample_rate, audio_output::SampleFormat format, StreamState state) {
    auto shared = std::make_shared<StreamState>(std::move(state));
    return host.build_output_stream(
        device, channels, sample_rate, format,
        [shared](audio_output::SampleBuffer buffer) { mix_output(*shared, buffer); }, report_stream_error);
}

} // namespace editor::playback
