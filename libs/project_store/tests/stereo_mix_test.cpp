// The stereo mixer (selection, rate conversion, panning, placement, gain and
// peak), the stereo WAV export read back by soxi and Python's wave, and the
// passive WAL checkpoint seen from a copy of the database file alone.
#include "project_store/stereo_mix.h"

#include "project_store/project_store.h"
#include "project_store/tests/store_fixture.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace project_store {
namespace {

using test_support::run;

// Left and right channel of an interleaved stereo mix.
std::vector<float> channel(const StereoMix& mix, std::size_t side) {
    std::vector<float> out;
    for (std::size_t i = side; i < mix.samples.size(); i += 2) {
        out.push_back(mix.samples[i]);
    }
    return out;
}

StereoMix mixed(const std::vector<MixInput>& inputs, float master_gain = 1.0f) {
    auto mix = mix_stereo(inputs, master_gain);
    EXPECT_TRUE(mix.has_value()) << mix.error().message();
    return mix.value_or(StereoMix{});
}

// Reads a 16-bit WAV file with Python's wave: "channels rate width frames",
// then one line of integer samples.
constexpr const char* kWaveSamples = R"(
import sys, wave, array
with wave.open(sys.argv[1], 'rb') as w:
    print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())
    data = array.array('h', w.readframes(w.getnframes()))
    print(' '.join(str(v) for v in data))
)";

class StereoExport : public store_test::ScratchTest {};

TEST_F(StereoExport, CentredMonoStemIsHeardEquallyLeftAndRightAtMinusThreeDecibels) {
    ASSERT_TRUE(test_support::require_tool("soxi"));
    // Longer than one mixing block, so that blocks meet inside the stem.
    std::vector<float> stem(10007);
    for (std::size_t i = 0; i < stem.size(); ++i) {
        stem[i] = 0.9f * static_cast<float>(std::sin(static_cast<double>(i) * 0.013));
    }
    const std::vector<MixInput> inputs = {
        {.track_id = "v1", .samples = stem, .sample_rate = 48000, .channels = 1}};
    const StereoMix mix = mixed(inputs);
    ASSERT_EQ(mix.samples.size(), stem.size() * 2);
    EXPECT_FALSE(mix.clipped);

    const auto path = dir_ / "mix.wav";
    auto written = export_stereo_wav(path, mix.samples);
    ASSERT_TRUE(written.has_value()) << written.error().message();

    const auto info = run({"soxi", path.string()});
    for (const char* line : {"Channels       : 2", "Sample Rate    : 48000", "Precision      : 16-bit",
                             "Sample Encoding: 16-bit Signed Integer PCM"}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out << info.err;
    }

    const auto read_back = test_support::run_python(kWaveSamples, {path.string()});
    ASSERT_EQ(read_back.status, 0) << read_back.err;
    std::istringstream lines(read_back.out);
    int channels = 0, rate = 0, width = 0;
    std::size_t frames = 0;
    lines >> channels >> rate >> width >> frames;
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(width, 2);
    ASSERT_EQ(frames, stem.size());
    int worst = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        int left = 0, right = 0;
        lines >> left >> right;
        ASSERT_EQ(left, right) << "frame " << i;
        const double expected = static_cast<double>(stem[i]) * 0.70710677 * 32767.0;
        worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(left - expected) - 0.5)));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(StereoExport, OddSampleCountIsRefusedAndNothingIsWritten) {
    const std::vector<float> samples = {0.1f, 0.2f, 0.3f};
    auto written = export_stereo_wav(dir_ / "mix.wav", samples);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "invalid project data: stereo export has an odd sample count");
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST(StereoMix, HalfRateMonoStemIsInterpolatedAndItsEndHeld) {
    // Panned hard left so that the left gain is exactly 1.
    const std::vector<float> stem = {0.1f, 0.5f, -0.3f};
    const StereoMix mix = mixed({{.samples = stem, .sample_rate = 24000, .pan = -1.0f, .channels = 1}});
    const std::vector<float> expected = {0.1f, 0.3f, 0.5f, 0.1f, -0.3f, -0.3f};
    const std::vector<float> left = channel(mix, 0);
    ASSERT_EQ(left.size(), 6u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(left[i], expected[i], 1e-7f) << i;
    }
    for (float right : channel(mix, 1)) {
        EXPECT_EQ(right, 0.0f);
    }
}

TEST(StereoMix, StereoInputKeepsItsChannelsAndOtherRatesScaleTheLength) {
    const std::vector<float> stereo = {0.2f, -0.4f, 0.6f, -0.8f};
    const StereoMix hard_left =
        mixed({{.samples = stereo, .sample_rate = 48000, .pan = -1.0f, .channels = 2}});
    EXPECT_EQ(channel(hard_left, 0), (std::vector<float>{0.2f, 0.6f}));
    const StereoMix hard_right =
        mixed({{.samples = stereo, .sample_rate = 48000, .pan = 1.0f, .channels = 2}});
    EXPECT_EQ(channel(hard_right, 1), (std::vector<float>{-0.4f, -0.8f}));

    struct Case {
        std::uint32_t rate;
        std::size_t frames;
        std::size_t expected;
    };
    for (const Case& c :
         {Case{44100, 441, 480}, Case{96000, 5, 2}, Case{16000, 1, 3}, Case{7, 1, 6857}, Case{48000, 0, 0}}) {
        const std::vector<float> stem(c.frames, 0.25f);
        const StereoMix mix = mixed({{.samples = stem, .sample_rate = c.rate, .channels = 1}});
        EXPECT_EQ(mix.samples.size(), 2 * c.expected) << c.rate << " Hz, " << c.frames << " frames";
    }
}

TEST(StereoMix, PanIsConstantPowerAndClamped) {
    const std::vector<float> one = {1.0f};
    struct Case {
        float pan;
        float left;
        float right;
    };
    for (const Case& c :
         {Case{0.0f, 0.70710677f, 0.70710677f}, Case{-1.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 1.0f},
          Case{-7.0f, 1.0f, 0.0f}, Case{3.0f, 0.0f, 1.0f}, Case{0.5f, 0.38268343f, 0.9238795f}}) {
        const StereoMix mix =
            mixed({{.samples = one, .sample_rate = 48000, .gain = 0.5f, .pan = c.pan, .channels = 1}});
        ASSERT_EQ(mix.samples.size(), 2u);
        EXPECT_NEAR(mix.samples[0], 0.5f * c.left, 1e-7f) << "pan " << c.pan;
        EXPECT_NEAR(mix.samples[1], 0.5f * c.right, 1e-7f) << "pan " << c.pan;
    }
}

TEST(StereoMix, MuteSoloAndKindChooseWhoIsHeard) {
    // Hard left, gain 1: the left channel is the sum of what takes part.
    const std::vector<float> a = {0.25f};
    const std::vector<float> b = {0.5f};
    struct Case {
        const char* name;
        MixInput first;
        MixInput second;
        std::vector<float> left;
    };
    const MixInput plain_a{.track_id = "a", .samples = a, .sample_rate = 48000, .pan = -1.0f, .channels = 1};
    const MixInput plain_b{.track_id = "b", .samples = b, .sample_rate = 48000, .pan = -1.0f, .channels = 1};
    auto with = [](MixInput input, auto change) {
        change(input);
        return input;
    };
    const std::vector<Case> cases = {
        {"both plain", plain_a, plain_b, {0.75f}},
        {"a muted", with(plain_a, [](MixInput& m) { m.mute = true; }), plain_b, {0.5f}},
        {"a soloed", with(plain_a, [](MixInput& m) { m.solo = true; }), plain_b, {0.25f}},
        {"a soloed and muted", with(plain_a, [](MixInput& m) { m.solo = m.mute = true; }), plain_b, {0.5f}},
        {"a of kind 2, soloed",
         with(plain_a, [](MixInput& m) { m.kind = 2, m.solo = true; }),
         plain_b,
         {0.5f}},
        {"a of kind 1, soloed",
         with(plain_a, [](MixInput& m) { m.kind = 1, m.solo = true; }),
         plain_b,
         {0.25f}},
        {"both muted",
         with(plain_a, [](MixInput& m) { m.mute = true; }),
         with(plain_b, [](MixInput& m) { m.mute = true; }),
         {}},
    };
    for (const Case& c : cases) {
        const StereoMix mix = mixed({c.first, c.second});
        EXPECT_EQ(channel(mix, 0), c.left) << c.name;
        if (c.left.empty()) {
            EXPECT_EQ(mix.peak, 0.0f) << c.name;
            EXPECT_FALSE(mix.clipped) << c.name;
        }
    }
}

TEST(StereoMix, OffsetsPlaceOrCutTheTrack) {
    const std::vector<float> stem = {0.1f, 0.2f, 0.3f};
    struct Case {
        std::int64_t offset;
        std::vector<float> left;
    };
    for (const Case& c : {Case{2, {0.0f, 0.0f, 0.1f, 0.2f, 0.3f}}, Case{-1, {0.2f, 0.3f, 0.0f}},
                          Case{-3, {0.0f, 0.0f, 0.0f}}, Case{-50, {0.0f, 0.0f, 0.0f}}}) {
        const StereoMix mix = mixed({{.samples = stem,
                                      .offset_frames = c.offset,
                                      .sample_rate = 48000,
                                      .pan = -1.0f,
                                      .channels = 1}});
        EXPECT_EQ(channel(mix, 0), c.left) << "offset " << c.offset;
    }
}

// The mix is held whole and stored as an audio row: one that would last
// longer than a row may is refused before it is allocated, whether a stem's
// own rate or its offset makes it so.
TEST(StereoMix, AMixLongerThanAnHourIsRefusedBeforeItIsMade) {
    const std::vector<float> hour_at_one_hertz(3601, 0.5f);
    const std::vector<float> one_frame(1, 0.5f);
    const struct {
        const char* name;
        MixInput input;
        std::string message;
    } cases[] = {
        {"3601 frames at 1 Hz",
         {.samples = hour_at_one_hertz, .sample_rate = 1, .channels = 1},
         "invalid project data: the mix would last 172848000 frames, longer than the 172800000 of an hour at "
         "48 kHz"},
        {"one frame an hour in",
         {.samples = one_frame, .offset_frames = 172'800'000, .sample_rate = 48000, .channels = 1},
         "invalid project data: the mix would last 172800001 frames, longer than the 172800000 of an hour at "
         "48 kHz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mix = mix_stereo(std::span(&c.input, 1), 1.0f);
        ASSERT_FALSE(mix);
        EXPECT_EQ(mix.error().message(), c.message);
    }
}

TEST(StereoMix, MasterGainScalesAndPeakReportsClipping) {
    const std::vector<float> loud = {0.9f, -0.9f};
    const std::vector<MixInput> two = {{.samples = loud, .sample_rate = 48000, .channels = 1},
                                       {.samples = loud, .sample_rate = 48000, .channels = 1}};
    const StereoMix full = mixed(two);
    EXPECT_NEAR(full.peak, 2 * 0.9f * 0.70710677f, 1e-6f);
    EXPECT_TRUE(full.clipped);
    EXPECT_NEAR(full.samples[2], -full.peak, 1e-6f);

    const StereoMix half = mixed(two, 0.5f);
    EXPECT_NEAR(half.peak, 0.9f * 0.70710677f, 1e-6f);
    EXPECT_FALSE(half.clipped);
}

TEST(StereoMix, TheFirstInvalidSelectedInputFailsTheMix) {
    const std::vector<float> three = {0.1f, 0.2f, 0.3f};
    const std::vector<float> nan = {0.1f, std::nanf("")};
    struct Case {
        MixInput input;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{.samples = three, .sample_rate = 0, .channels = 1}, "unsupported audio format 0 Hz, 1 channels"},
        {{.samples = three, .sample_rate = 48000, .channels = 3},
         "unsupported audio format 48000 Hz, 3 channels"},
        {{.samples = three, .sample_rate = 48000, .channels = 2}, "audio sample count is not frame-aligned"},
        {{.samples = nan, .sample_rate = 48000, .channels = 1}, "audio contains non-finite sample"},
    };
    for (const Case& c : cases) {
        const std::vector<MixInput> inputs = {c.input, {.samples = nan, .sample_rate = 0, .channels = 9}};
        auto mix = mix_stereo(inputs, 1.0f);
        ASSERT_FALSE(mix.has_value()) << c.message;
        EXPECT_EQ(mix.error().message(), "invalid project data: " + c.message);

        // The same input left out of the mix is never looked at.
        MixInput muted = c.input;
        muted.mute = true;
        EXPECT_TRUE(mix_stereo(std::vector<MixInput>{muted}, 1.0f).has_value()) << c.message;
    }
}

// A non-finite value anywhere in a long input fails the mix, wherever the
// blocks of the mix fall: first and last value, both sides of a block edge,
// in a mono or stereo input placed later on the timeline or cut at the start.
TEST(StereoMix, ANonFiniteValueAnywhereInALongInputFailsTheMix) {
    struct Case {
        std::uint16_t channels;
        std::int64_t offset;
        std::size_t at;
    };
    const Case cases[] = {{1, 0, 0},     {1, 0, 4095},    {1, 0, 4096},    {1, 0, 9999}, {2, 0, 8193},
                          {2, 0, 19999}, {1, 1000, 3095}, {1, 1000, 9999}, {1, -10, 3},  {2, -5000, 9998}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        std::vector<float> values(std::size_t{10000} * c.channels, 0.25f);
        const std::vector<float> quiet(10000, 0.1f);
        const std::vector<MixInput> inputs = {
            {.samples = quiet, .sample_rate = 48000, .channels = 1},
            {.samples = values, .offset_frames = c.offset, .sample_rate = 48000, .channels = c.channels}};
        ASSERT_TRUE(mix_stereo(inputs, 1.0f).has_value());
        values[c.at] = c.at % 2 == 0 ? std::nanf("") : -std::numeric_limits<float>::infinity();
        auto mix = mix_stereo(inputs, 1.0f);
        ASSERT_FALSE(mix.has_value());
        EXPECT_EQ(mix.error().message(), "invalid project data: audio contains non-finite sample");
    }
}

// An input converted to 48 kHz stereo as the definition states it, one
// output frame at a time: frame i lies at t = i * rate / 48000 of the input,
// between its frames floor(t) and floor(t) + 1 (both held at the last), at
// the fraction t - floor(t) as a 32-bit float.
std::vector<float> converted_stereo(const MixInput& input) {
    const std::uint64_t h = input.samples.size() / input.channels;
    const auto length = static_cast<std::uint64_t>((__extension__ static_cast<unsigned __int128>(h)) * 48000 /
                                                   input.sample_rate);
    std::vector<float> out(2 * length);
    for (std::uint64_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) * static_cast<double>(input.sample_rate) / 48000.0;
        const auto v = static_cast<std::uint64_t>(std::floor(t));
        const std::uint64_t a = std::min(v, h - 1) * input.channels;
        const std::uint64_t b = std::min(v + 1, h - 1) * input.channels;
        const float w = static_cast<float>(t - static_cast<double>(v));
        const std::size_t second = input.channels - 1;
        out[2 * i] = input.samples[a] + (input.samples[b] - input.samples[a]) * w;
        out[2 * i + 1] =
            input.samples[a + second] + (input.samples[b + second] - input.samples[a + second]) * w;
    }
    return out;
}

// The mix as its definition states it, one output frame at a time: each
// taking part input's gain times its converted sample added in list order to
// a sum that starts at +0, then the master gain.
std::vector<float> frame_by_frame_mix(const std::vector<MixInput>& inputs, float master_gain) {
    std::vector<std::vector<float>> converted;
    std::int64_t frames = 0;
    for (const MixInput& input : inputs) {
        converted.push_back(converted_stereo(input));
        frames = std::max<std::int64_t>(frames, std::max<std::int64_t>(input.offset_frames, 0) +
                                                    static_cast<std::int64_t>(converted.back().size() / 2));
    }
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t o = 0; o < frames; ++o) {
        float left = 0.0f;
        float right = 0.0f;
        for (std::size_t n = 0; n < inputs.size(); ++n) {
            const MixInput& input = inputs[n];
            const std::int64_t length = static_cast<std::int64_t>(converted[n].size() / 2);
            const std::int64_t at = o - input.offset_frames;
            if (at < 0 || at >= length) {
                continue;
            }
            const float theta = (std::clamp(input.pan, -1.0f, 1.0f) + 1.0f) * 0.7853982f;
            const std::size_t first = 2 * static_cast<std::size_t>(at);
            left += input.gain * std::cos(theta) * converted[n][first];
            right += input.gain * std::sin(theta) * converted[n][first + 1];
        }
        out[2 * static_cast<std::size_t>(o)] = left * master_gain;
        out[2 * static_cast<std::size_t>(o) + 1] = right * master_gain;
    }
    return out;
}

// Rounding depends on the order of the additions and the sign of a zero
// sum on where the sum starts: the mix must be the same bytes as the frame
// by frame definition, across block edges, with stereo and mono inputs of
// different lengths, placed later or cut at the start, and silent stretches
// of negative zeros.
TEST(StereoMix, MixIsByteIdenticalToTheFrameByFrameDefinition) {
    std::vector<std::vector<float>> audio;
    const std::size_t lengths[] = {10007, 2 * 9001, 4096, 3 * 1000, 12289};
    for (std::size_t t = 0; t < std::size(lengths); ++t) {
        std::vector<float> samples(lengths[t]);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] =
                0.37f * std::sin(0.01f * static_cast<float>((t + 1) * i)) + 1e-7f * static_cast<float>(i % 7);
        }
        audio.push_back(std::move(samples));
    }
    std::fill(audio[4].begin() + 12100, audio[4].end(), -0.0f);
    const std::vector<MixInput> inputs = {
        {.samples = audio[0], .sample_rate = 48000, .gain = 0.9f, .pan = -0.3f, .channels = 1},
        {.samples = audio[1],
         .offset_frames = 1234,
         .sample_rate = 48000,
         .gain = 1.1f,
         .pan = 0.6f,
         .channels = 2},
        {.samples = audio[2],
         .offset_frames = 8000,
         .sample_rate = 48000,
         .gain = 0.5f,
         .pan = 1.0f,
         .channels = 1},
        {.samples = audio[3],
         .offset_frames = -700,
         .sample_rate = 48000,
         .gain = 0.7f,
         .pan = -1.0f,
         .channels = 1},
        {.samples = audio[4], .sample_rate = 48000, .gain = 1.0f, .pan = -1.0f, .channels = 1},
    };
    const StereoMix mix = mixed(inputs, 0.8f);
    const std::vector<float> expected = frame_by_frame_mix(inputs, 0.8f);
    ASSERT_EQ(mix.samples.size(), expected.size());
    EXPECT_EQ(std::memcmp(mix.samples.data(), expected.data(), expected.size() * sizeof(float)), 0);
    float peak = 0.0f;
    for (const float v : expected) {
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_EQ(mix.peak, peak);
    // Where the last input alone is heard, its negative zeros were added to
    // a +0 sum.
    EXPECT_FALSE(std::signbit(mix.samples[2 * 12200]));
    EXPECT_FALSE(std::signbit(mix.samples[2 * 12200 + 1]));
}

// Inputs at other rates, converted as the mix goes: stereo at 44.1 kHz
// placed later, mono at 22.05 kHz cut at the start, mono at 96 kHz and an odd
// rate, each long enough to cross the mixer's blocks, give the same bytes
// as converting each input whole and then mixing frame by frame.
TEST(StereoMix, ConvertedInputsAreByteIdenticalToTheFrameByFrameDefinition) {
    std::vector<std::vector<float>> audio;
    const std::size_t lengths[] = {2 * 11025, 6007, 19999, 3001};
    for (std::size_t t = 0; t < std::size(lengths); ++t) {
        std::vector<float> samples(lengths[t]);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.41f * std::sin(0.013f * static_cast<float>((t + 2) * i)) -
                         1e-7f * static_cast<float>(i % 5);
        }
        audio.push_back(std::move(samples));
    }
    const std::vector<MixInput> inputs = {
        {.samples = audio[0],
         .offset_frames = 777,
         .sample_rate = 44100,
         .gain = 0.8f,
         .pan = 0.25f,
         .channels = 2},
        {.samples = audio[1],
         .offset_frames = -1500,
         .sample_rate = 22050,
         .gain = 1.2f,
         .pan = -0.5f,
         .channels = 1},
        {.samples = audio[2], .sample_rate = 96000, .gain = 0.6f, .pan = 0.0f, .channels = 1},
        {.samples = audio[3],
         .offset_frames = 5000,
         .sample_rate = 11111,
         .gain = 0.9f,
         .pan = 1.0f,
         .channels = 1},
    };
    const StereoMix mix = mixed(inputs, 0.9f);
    const std::vector<float> expected = frame_by_frame_mix(inputs, 0.9f);
    ASSERT_EQ(mix.samples.size(), expected.size());
    ASSERT_GT(expected.size(), 2u * 16000); // four of the mixer's blocks
    EXPECT_EQ(std::memcmp(mix.samples.data(), expected.data(), expected.size() * sizeof(float)), 0);
}

class Checkpoint : public store_test::ScratchTest {};

TEST_F(Checkpoint, CopiesTheJournalIntoTheDatabaseFile) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    const auto path = dir_ / "song.velmora";
    auto store = ProjectStore::open(path);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    ASSERT_TRUE(store->put_track_definition("voice-1", 7, "(schema:\"velmora.track/v2\")").has_value());

    // The database file alone, without its journal, as a crash would leave it.
    auto rows_in_copy = [&](const char* name) {
        const auto copy = dir_ / name;
        std::filesystem::copy_file(path, copy);
        return test_support::sqlite3(copy, "SELECT count(*) FROM track_def;").out;
    };
    EXPECT_NE(rows_in_copy("before.velmora"), "1\n");
    ASSERT_TRUE(store->checkpoint().has_value());
    EXPECT_EQ(rows_in_copy("after.velmora"), "1\n");

    // A reader of the other program does not make the checkpoint wait or fail.
    auto other = ProjectStore::open(path);
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(other->connection().execute("BEGIN; SELECT count(*) FROM track_def;").has_value());
    ASSERT_TRUE(store->put_track_definition("voice-2", 8, "(schema:\"velmora.track/v2\")").has_value());
    EXPECT_TRUE(store->checkpoint().has_value());
}

} // namespace
} // namespace project_store
