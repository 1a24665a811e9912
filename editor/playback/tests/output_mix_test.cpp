/*
 * Calls mix_output directly, on one thread, and compares its samples with values computed from the
 * tracks. The Harness builds the shared state the mixer reads: tracks, position, playing flag,
 * total length and meters. Each call mixes from the position, advances it, and remembers its last
 * frame and where it stopped. When the next call finds playback started, stopped or moved, it
 * fades over 128 frames from that last frame. Tests that are not about fades first settle the
 * state, so that their samples come out unchanged.
 */
#include "editor/playback/output_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace editor::playback {
namespace {

// The ramp starts at one step, not at zero, so each frame is distinct from its neighbours and from
// silence: with the default step, sample 149 is 0.150.
std::shared_ptr<const std::vector<float>> ramp(std::size_t n, float step = 0.001f) {
    auto samples = std::make_shared<std::vector<float>>(n);
    for (std::size_t i = 0; i < n; ++i) {
        (*samples)[i] = step * static_cast<float>(i + 1);
    }
    return samples;
}

PreparedTrack mono_track(std::shared_ptr<const std::vector<float>> samples,
                         MeterSlot slot = {MeterSlot::Kind::Voice, 0}, float left = 1.0f, float right = 1.0f,
                         std::int64_t start = 0) {
    return PreparedTrack{slot, std::move(samples), start, left, right, 1};
}

// A stream state over the given prepared tracks, as the control thread
// would publish them, with meters for `others` other tracks.
struct Harness {
    StreamState state;

    explicit Harness(std::vector<PreparedTrack> tracks, std::uint64_t total, std::uint16_t channels = 2,
                     std::size_t others = 0) {
        auto audio = std::make_shared<SharedAudio>();
        audio->prepared = std::make_shared<const std::vector<PreparedTrack>>(std::move(tracks));
        state.audio = std::make_shared<std::atomic<std::shared_ptr<const SharedAudio>>>(std::move(audio));
        state.meters = std::make_shared<std::atomic<std::shared_ptr<const PeakMeters>>>(
            make_peak_meters(std::vector<std::string>(others, "other")));
        state.position = std::make_shared<std::atomic<std::uint64_t>>(0);
        state.playing = std::make_shared<std::atomic<bool>>(false);
        state.total_frames = std::make_shared<std::atomic<std::uint64_t>>(total);
        state.completed_calls = std::make_shared<std::atomic<std::uint64_t>>(0);
        state.device_channels = channels;
    }

    // The buffer starts out as -99, a value no test expects, so a sample the mixer fails to write
    // is noticed.
    std::vector<float> run(std::size_t frames) {
        std::vector<float> out(frames * state.device_channels, -99.0f);
        mix_output(state, std::span(out));
        return out;
    }
    // Leaves was_playing and last_advance alone, so on a fresh state the mixer sees a start from
    // silence and fades in.
    void play(std::uint64_t at) {
        state.position->store(at);
        state.playing->store(true);
    }
    // As if the previous call played up to `at` without a jump.
    void settle_at(std::uint64_t at) {
        play(at);
        state.was_playing = true;
        state.last_advance = at;
    }
    // The reference outlives the temporary pointer because state.meters keeps the same record for
    // the life of the Harness.
    const PeakMeters& meters() const { return *state.meters->load(); }
};

// The weight of frame k is k/128, so the first frame already has some sound and frame 128 has all
// of it. 0.0078125 is 1/128 and exact in binary, which allows comparing for equality.
TEST(OutputMix, StartFromSilenceFadesInOverTheFirst128Frames) {
    auto samples = ramp(1000);
    Harness h({mono_track(samples)}, 1000);
    h.play(0);
    std::vector<float> out = h.run(200);
    for (std::size_t k = 1; k <= 200; ++k) {
        const float mix = (*samples)[k - 1];
        const float expected = k <= 128 ? static_cast<float>(k) * 0.0078125f * mix : mix;
        ASSERT_EQ(out[2 * (k - 1)], expected) << "frame " << k;
        ASSERT_EQ(out[2 * (k - 1) + 1], expected) << "frame " << k;
    }
    EXPECT_EQ(h.state.position->load(), 200u);
    EXPECT_EQ(h.state.last_advance, 200u);
    EXPECT_EQ(h.state.completed_calls->load(), 1u);
    // The next buffer continues where this one stopped, without a fade.
    std::vector<float> next = h.run(10);
    // Sample 200 comes at full level, since the position matches last_advance.
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(next[2 * i], (*samples)[200 + i]);
    }
    EXPECT_EQ(h.state.completed_calls->load(), 2u);
}

TEST(OutputMix, PauseFadesTheLastFrameToSilenceAndStopsTheMeters) {
    auto samples = ramp(1000);
    Harness h({mono_track(samples)}, 1000);
    h.settle_at(100);
    h.run(50);
    // Fifty frames from 100 end with sample 149, the frame the pause has to fade from.
    const float last = (*samples)[149];
    ASSERT_EQ(h.state.last_frame.left, last);
    (void)take_peak(h.meters().master);
    (void)take_peak(h.meters().voices[0]);
    // The peaks were taken just above, so anything found in the meters later would come from the
    // paused buffer.
    h.state.playing->store(false);
    std::vector<float> out = h.run(300);
    for (std::size_t k = 1; k <= 300; ++k) {
        const float w = static_cast<float>(std::min<std::size_t>(k, 128)) * 0.0078125f;
        // Kept in the form from + w * (to - from): rearranged, it could round differently and
        // break the equality. At k = 128 it gives exactly 0.
        const float expected = k <= 128 ? last + w * (0.0f - last) : 0.0f;
        ASSERT_EQ(out[2 * (k - 1)], expected) << "frame " << k;
    }
    EXPECT_EQ(out[2 * 127], 0.0f);
    EXPECT_EQ(peak_value(h.meters().master), 0.0f);
    EXPECT_EQ(peak_value(h.meters().voices[0]), 0.0f);
    // The fade-out plays no further track frames, so the position stays at 100 + 50. Clearing
    // last_advance marks that there is no place to continue from.
    EXPECT_EQ(h.state.position->load(), 150u);
    EXPECT_FALSE(h.state.last_advance);
}

// After 64 frames last_advance is 64. The stored 500 differs from it, and that difference is how
// the mixer notices the jump.
TEST(OutputMix, APositionMovedByAnotherWriterCrossFadesToTheNewPlace) {
    auto samples = ramp(1000);
    Harness h({mono_track(samples)}, 1000);
    h.settle_at(0);
    h.run(64);
    const float from = h.state.last_frame.left;
    h.state.position->store(500); // a seek or drift correction
    std::vector<float> out = h.run(200);
    for (std::size_t k = 1; k <= 200; ++k) {
        const float mix = (*samples)[500 + k - 1];
        const float w = static_cast<float>(std::min<std::size_t>(k, 128)) * 0.0078125f;
        // The fade holds the last frame played and blends it with the new place; the old place is
        // not read on. At k = 64 the output is halfway between both.
        const float expected = k <= 128 ? from + w * (mix - from) : mix;
        ASSERT_EQ(out[2 * (k - 1)], expected) << "frame " << k;
    }
    EXPECT_EQ(h.state.position->load(), 700u);
}

// Only ten frames are left from 990, so indices 0 to 9 hold sound and the rest of the buffer is
// silent at once, without a fade-out.
TEST(OutputMix, TheAdvanceStopsAtTheEndAndSilenceFollows) {
    auto samples = ramp(1000);
    Harness h({mono_track(samples)}, 1000);
    h.settle_at(990);
    std::vector<float> out = h.run(64);
    EXPECT_EQ(h.state.position->load(), 1000u);
    EXPECT_EQ(out[2 * 9], (*samples)[999]);
    for (std::size_t i = 10; i < 64; ++i) {
        ASSERT_EQ(out[2 * i], 0.0f) << i;
    }
    // At the end nothing advances and nothing fades in again.
    h.run(64);
    EXPECT_EQ(h.state.position->load(), 1000u);
    // last_advance stays at the end position, so further calls see neither a jump nor a new start
    // and leave no fade pending.
    EXPECT_EQ(h.state.last_advance, 1000u);
    EXPECT_EQ(h.state.fade_remaining, 0u);
}

TEST(OutputMix, GainsApplyPerSideAndTheTrackMeterTakesTheLouderSide) {
    auto samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.8f, -0.4f, 0.2f});
    Harness h({mono_track(samples, {MeterSlot::Kind::Voice, 3}, 0.5f, 0.7f)}, 3);
    h.settle_at(0);
    std::vector<float> out = h.run(3);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[2 * i], (*samples)[i] * 0.5f);
        EXPECT_EQ(out[2 * i + 1], (*samples)[i] * 0.7f);
    }
    // The loudest sample is 0.8: the right side gives 0.56 and the left 0.4. Meters read after the
    // gains.
    EXPECT_EQ(peak_value(h.meters().voices[3]), 0.8f * 0.7f);
    EXPECT_EQ(peak_value(h.meters().master), 0.8f * 0.7f);
}

// A mono device gets the left side alone, 0.25, and not the average of both, which would be
// -0.125. Channels beyond the second are written as zero.
TEST(OutputMix, DevicesOfOneTwoAndSixChannelsGetLeftRightAndZeros) {
    auto pairs = std::make_shared<const std::vector<float>>(std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f});
    struct Case {
        std::uint16_t channels;
        std::vector<float> frame;
    };
    for (const Case& c :
         {Case{1, {0.25f}}, Case{2, {0.25f, -0.5f}}, Case{6, {0.25f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f}}}) {
        Harness h({PreparedTrack{{MeterSlot::Kind::Voice, 0}, pairs, 0, 1.0f, 1.0f, 2}}, 2, c.channels);
        h.settle_at(0);
        std::vector<float> twice = c.frame;
        twice.insert(twice.end(), c.frame.begin(), c.frame.end());
        EXPECT_EQ(h.run(2), twice) << c.channels << " channels";
    }
}

// At position 998 a track starting at 1000 gives two silent frames and then its first samples. A
// start of -3 begins with sample 3, and -8 leaves just samples 8 and 9 of the ten. The lowest
// 64-bit start has no positive counterpart, so it checks that working out the offset does not
// overflow.
TEST(OutputMix, StartFramesDelayOrSkipTheTrack) {
    auto samples = ramp(10);
    struct Case {
        std::int64_t start;
        std::uint64_t position;
        std::vector<float> left;
    };
    const std::vector<Case> cases{
        {1000, 998, {0.0f, 0.0f, (*samples)[0], (*samples)[1]}},
        {-3, 0, {(*samples)[3], (*samples)[4], (*samples)[5], (*samples)[6]}},
        {-8, 0, {(*samples)[8], (*samples)[9], 0.0f, 0.0f}},
        {std::numeric_limits<std::int64_t>::min(), 0, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // A total of 2000 keeps the end of playback well away from all these cases.
        Harness h({mono_track(samples, {MeterSlot::Kind::Voice, 0}, 1.0f, 1.0f, c.start)}, 2000);
        h.settle_at(c.position);
        std::vector<float> out = h.run(4);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(out[2 * i], c.left[i]) << "start " << c.start << " frame " << i;
        }
    }
}

TEST(OutputMix, TracksStartingAndEndingInsideLongBuffersLineUpAcrossBlocks) {
    auto samples = ramp(400);
    Harness h({mono_track(samples, {MeterSlot::Kind::Voice, 0}, 1.0f, 1.0f, 300)}, 2000);
    h.settle_at(0);
    std::vector<float> out = h.run(1000);
    for (std::size_t j = 0; j < 1000; ++j) {
        // The track covers frames 300 to 699, so its edges fall inside the buffer. An offset wrong
        // by one in any block would show as a shifted sample.
        const float expected = j >= 300 && j < 700 ? (*samples)[j - 300] : 0.0f;
        ASSERT_EQ(out[2 * j], expected) << "frame " << j;
    }
    EXPECT_EQ(peak_value(h.meters().voices[0]), (*samples)[399]);
}

// Mono, stereo and three-channel tracks of odd lengths, starting early, late
// and inside the buffer, with negative samples and a not-a-number one, over
// a buffer of several blocks: every frame is the sum, track after track, of
// each track's left and right sample times its gains, and each meter the
// loudest of them, as a frame-by-frame reading of the tracks gives.
TEST(OutputMix, LongBuffersMixEveryTrackLikeTheFrameByFrameSum) {
    // A fixed seed gives the same noise on every run. Unsigned arithmetic wraps, so the generator
    // cannot overflow.
    std::uint32_t seed = 12345;
    auto noise = [&](std::size_t n) {
        auto samples = std::make_shared<std::vector<float>>(n);
        for (float& v : *samples) {
            // The top 24 bits shifted down by 2^23 and divided by it lie in [-1, 1), and a float
            // holds each such value exactly.
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) /
                static_cast<float>(1 << 23);
        }
        return samples;
    };
    // The not-a-number value goes into the right sample of frame 333. This track starts at -7, so
    // it sounds in output frame 326.
    auto with_nan = noise(2 * 641);
    (*with_nan)[2 * 333 + 1] = std::numeric_limits<float>::quiet_NaN();
    // The first track ends two frames before the buffer does, the last one starts six frames
    // before its end, and the fourth has an incomplete last frame of two samples instead of three.
    const std::vector<PreparedTrack> tracks{
        {{MeterSlot::Kind::Voice, 0}, noise(2 * 1001), 0, 0.7f, 0.3f, 2},
        {{MeterSlot::Kind::Voice, 1}, noise(777), 5, 0.25f, 1.5f, 1},
        {{MeterSlot::Kind::Voice, 2}, with_nan, -7, 1.0f, 0.5f, 2},
        {{MeterSlot::Kind::Voice, 3}, noise(3 * 300 + 2), 301, 0.9f, 0.8f, 3},
        {{MeterSlot::Kind::Voice, 4}, noise(2 * 40 + 1), 997, 1.0f, 1.0f, 2},
    };
    constexpr std::size_t kFrames = 1003;
    std::vector<float> expected(2 * kFrames, 0.0f);
    std::vector<float> peaks(tracks.size(), 0.0f);
    float master = 0.0f;
    for (std::size_t j = 0; j < kFrames; ++j) {
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            const PreparedTrack& track = tracks[t];
            const std::vector<float>& data = *track.samples;
            const std::int64_t r = static_cast<std::int64_t>(j) - track.start_frame;
            // A last frame counts as soon as its first sample exists, even if others are missing.
            if (r < 0 || static_cast<std::size_t>(r) * track.channels >= data.size()) {
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(r) * track.channels;
            const float left = data[k] * track.left_gain;
            // Mono tracks, and frames without a second sample, use the first for both sides;
            // channels past the second are not heard.
            const float right =
                (track.channels >= 2 && k + 1 < data.size() ? data[k + 1] : data[k]) * track.right_gain;
            // Float sums depend on their order. The mixer has to add the tracks in list order,
            // starting from zero, for the equality below to hold.
            expected[2 * j] += left;
            expected[2 * j + 1] += right;
            for (const float v : {left, right}) {
                // A comparison with a not-a-number value is false, so the peak so far stays.
                // std::fmax below likewise returns its other argument, and the meters remain
                // ordinary numbers.
                peaks[t] = std::fabs(v) > peaks[t] ? std::fabs(v) : peaks[t];
            }
        }
        master = std::fmax(master, std::fmax(std::fabs(expected[2 * j]), std::fabs(expected[2 * j + 1])));
    }

    Harness h(tracks, 2000);
    h.settle_at(0);
    const std::vector<float> out = h.run(kFrames);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Not-a-number is unequal even to itself and needs its own check.
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(out[i])) << "sample " << i;
        } else {
            ASSERT_EQ(out[i], expected[i]) << "sample " << i;
        }
    }
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        EXPECT_EQ(peak_value(h.meters().voices[t]), peaks[t]) << "track " << t;
    }
    EXPECT_EQ(peak_value(h.meters().master), master);
}

// Three samples make two frames, (0.1, 0.2) and (0.3, missing), so the second plays 0.3 on both
// sides.
TEST(OutputMix, AStereoTrackMissingItsLastRightSampleRepeatsTheLeft) {
    auto samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.1f, 0.2f, 0.3f});
    Harness h({PreparedTrack{{MeterSlot::Kind::Other, 0}, samples, 0, 1.0f, 1.0f, 2}}, 2, 2, 1);
    h.settle_at(0);
    EXPECT_EQ(h.run(2), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.3f}));
    EXPECT_EQ(peak_value((*h.meters().others)[0].peak), 0.3f);
}

// There is one other meter and 16 voice meters, so slots Other 5 and Voice 16 lie just past or
// beyond the end. Such a track is still mixed; only its metering is left out.
TEST(OutputMix, MeterSlotsOutsideTheRecordAreSkipped) {
    auto samples = ramp(4, 0.25f);
    Harness h({mono_track(samples, {MeterSlot::Kind::Other, 5}),
               mono_track(samples, {MeterSlot::Kind::Voice, 16}),
               mono_track(samples, {MeterSlot::Kind::Other, 0})},
              4, 2, 1);
    h.settle_at(0);
    std::vector<float> out = h.run(4);
    // Index 6 is the left side of frame 3, where each ramp has reached 4 * 0.25. Float output is
    // not limited to 1.
    EXPECT_EQ(out[6], 3.0f); // three tracks of 1.0
    EXPECT_EQ(peak_value((*h.meters().others)[0].peak), 1.0f);
    for (const PeakCell& cell : h.meters().voices) {
        EXPECT_EQ(peak_value(cell), 0.0f);
    }
}

// Samples are multiplied by 32768 and clamped, so 1.0 becomes 32767, and -0.99999, scaled to
// -32767.67, is cut towards zero to -32767. In each row the unsigned value is the signed one plus
// 32768, which puts silence at 32768; not-a-number becomes silence.
TEST(OutputMix, IntegerSamplesAreScaledClampedAndTruncated) {
    struct Case {
        float in;
        std::int16_t i16;
        std::uint16_t u16;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{1.0f, 32767, 65535}, Case{-1.0f, -32768, 0}, Case{0.5f, 16384, 49152},
                          Case{0.0f, 0, 32768}, Case{-0.99999f, -32767, 1}, Case{3.0f, 32767, 65535},
                          Case{-3.0f, -32768, 0}, Case{nan, 0, 32768}, Case{1.0e-5f, 0, 32768}}) {
        EXPECT_EQ(to_i16_sample(c.in), c.i16) << c.in;
        EXPECT_EQ(to_u16_sample(c.in), c.u16) << c.in;
    }
}

TEST(OutputMix, IntegerStreamsCarryTheConvertedMix) {
    auto samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f, -1.0f});
    Harness h({mono_track(samples)}, 2);
    h.settle_at(0);
    std::vector<std::int16_t> signed_out(4);
    mix_output(h.state, audio_output::SampleBuffer(std::span(signed_out)));
    EXPECT_EQ(signed_out, (std::vector<std::int16_t>{16384, 16384, -32768, -32768}));
    // The first call played to the end of the two frames, so the state is put back to 0 before the
    // same samples are mixed again.
    h.settle_at(0);
    std::vector<std::uint16_t> unsigned_out(4);
    mix_output(h.state, audio_output::SampleBuffer(std::span(unsigned_out)));
    EXPECT_EQ(unsigned_out, (std::vector<std::uint16_t>{49152, 49152, 0, 0}));
}

} // namespace
} // namespace editor::playback
