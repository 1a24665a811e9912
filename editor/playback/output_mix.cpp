#include "editor/playback/output_mix.h"

#include "base/numeric.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

namespace editor::playback {

namespace {

constexpr float kFadeStep = 0.0078125f; // 1/128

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
        const std::vector<PreparedTrack>& tracks = *audio->prepared;
        for (std::size_t first = 0, i = 0; first < out.size(); first += channels, ++i) {
            const std::uint64_t f = base::saturating_add<std::uint64_t>(pos, i);
            float left = 0.0f;
            float right = 0.0f;
            if (playing) {
                for (const PreparedTrack& track : tracks) {
                    const std::vector<float>& samples = *track.samples;
                    const std::optional<std::size_t> k = sample_index(track, f, samples.size());
                    if (!k) {
                        continue;
                    }
                    float l = samples[*k];
                    float rr = track.channels >= 2 && *k + 1 < samples.size() ? samples[*k + 1] : l;
                    l *= track.left_gain;
                    rr *= track.right_gain;
                    left += l;
                    right += rr;
                    if (PeakCell* cell = meter_cell(*meters, track.meter)) {
                        raise_peak(*cell, meter_value(l, rr));
                    }
                }
            }
            if (state.fade_remaining > 0) {
                const float w =
                    static_cast<float>(129 - std::min(state.fade_remaining, kCrossFadeFrames)) * kFadeStep;
                left = state.fade_from.left + w * (left - state.fade_from.left);
                right = state.fade_from.right + w * (right - state.fade_from.right);
                --state.fade_remaining;
            }
            state.last_frame = {left, right};
            if (playing) {
                raise_peak(meters->master, meter_value(left, right));
            }
            const std::size_t end = std::min(first + channels, out.size());
            for (std::size_t s = first; s < end; ++s) {
                const std::size_t c = s - first;
                out[s] = convert(c == 0 ? left : c == 1 ? right : 0.0f, static_cast<Sample*>(nullptr));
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
