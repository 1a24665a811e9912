// The FLAC codec of the audio rows, checked against the flac and metaflac
// command-line tools.
#include "project_store/flac_codec.h"

#include "project_store/tests/byte_text.h"
#include "project_store/tests/store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace project_store {
namespace {

using test_support::read_file;
using test_support::run;
using test_support::write_file;

using store_test::as_bytes;

// Interleaved test audio, where sample i * channels + c belongs to channel c of frame i. Channel c
// turns c + 1 times as fast as channel 0, so two swapped channels can't compare equal, and the
// peak of 0.8 keeps the encoder's clamping out of play.
std::vector<float> sine(std::size_t frames, std::uint16_t channels) {
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            samples[i * channels + c] =
                0.8f * std::sin(static_cast<float>(i) * 0.03f * static_cast<float>(c + 1));
        }
    }
    return samples;
}

// A failed encode is recorded without stopping the test, because a fatal assertion can't be used
// in a function that returns a value. The caller then gets an empty stream, which decode_flac
// refuses, so the test stops at its own check of the decoded result.
std::vector<std::uint8_t> encoded(std::span<const float> samples, std::uint32_t rate,
                                  std::uint16_t channels) {
    auto flac = encode_flac(samples, rate, channels);
    EXPECT_TRUE(flac.has_value()) << flac.error().message();
    return flac.value_or(std::vector<std::uint8_t>{});
}

TEST(FlacCodec, SamplesAreStoredAs16BitAndReadBackOver32768) {
    // Full scale both ways, two values beyond it that have to be clamped, silence, and fractions
    // whose products with 32767 need rounding.
    const std::vector<float> samples = {1.0f, -1.0f, 2.0f, -3.5f, 0.0f, 0.5f, -0.5f, 0.25f};
    auto decoded = decode_flac(encoded(samples, 48000, 1));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->sample_rate, 48000u);
    EXPECT_EQ(decoded->channels, 1);
    // 16 frames at least: the eight samples, then silence.
    ASSERT_EQ(decoded->samples.size(), 16u);
    // Encoding multiplies by 32767 and decoding divides by 32768, so full scale comes back
    // slightly smaller. 0.5 gives 16383.5, a tie that goes to the even 16384, and 0.25 gives
    // 8191.75, which becomes 8192. Clamping happens at -1.0, so -3.5 ends at -32767 and not at
    // -32768.
    const std::vector<float> expected = {
        32767.0f / 32768, -32767.0f / 32768, 32767.0f / 32768, -32767.0f / 32768, 0.0f,
        16384.0f / 32768, -16384.0f / 32768, 8192.0f / 32768};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(decoded->samples[i], expected[i]) << "sample " << i;
    }
    // The same quotient as a literal, so that this check does not depend on the arithmetic that
    // built the expected values.
    EXPECT_EQ(decoded->samples[0], 0.999969482421875f);
    for (std::size_t i = expected.size(); i < 16; ++i) {
        EXPECT_EQ(decoded->samples[i], 0.0f);
    }
}

TEST(FlacCodec, ShortAndEmptyAudioIsPaddedToSixteenFrames) {
    const std::vector<float> five_stereo_frames = {0.1f,  -0.1f, 0.2f,  -0.2f, 0.3f,
                                                   -0.3f, 0.4f,  -0.4f, 0.5f,  -0.5f};
    // Padding counts frames, not samples: five stereo frames are 10 samples and become 16 frames,
    // or 32 samples. Index 9 is the second channel of the last real frame, just before the
    // silence.
    auto stereo = decode_flac(encoded(five_stereo_frames, 48000, 2));
    ASSERT_TRUE(stereo.has_value()) << stereo.error();
    EXPECT_EQ(stereo->channels, 2);
    EXPECT_EQ(stereo->samples.size(), 32u);
    EXPECT_NEAR(stereo->samples[9], -0.5f, 1.0 / 32768);

    // Audio without a single sample still makes a valid stream, which reads back as 16 frames of
    // silence with its sample rate kept.
    auto empty = decode_flac(encoded({}, 22050, 1));
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(empty->sample_rate, 22050u);
    EXPECT_EQ(empty->samples, std::vector<float>(16, 0.0f));
}

TEST(FlacCodec, LongStereoAudioRoundTripsExactlyAfterQuantising) {
    // 20000 frames are four full blocks of 4096 and a last one of 3616, so the comparison crosses
    // block boundaries and covers a short final block.
    const std::vector<float> samples = sine(20000, 2);
    auto decoded = decode_flac(encoded(samples, 44100, 2));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_EQ(decoded->samples.size(), samples.size());
    // Exact equality holds because the expected value repeats the encoder's step in float, and
    // dividing a 16-bit integer by 32768, a power of two, loses nothing.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The default rounding mode is to nearest, ties to even.
        ASSERT_EQ(decoded->samples[i], std::nearbyint(samples[i] * 32767.0f) / 32768.0f) << "sample " << i;
    }
}

TEST(FlacCodec, StreamHoldsOnlyStreamInfoWithFixed4096Blocks) {
    auto flac = encoded(sine(10000, 1), 48000, 1);
    // The marker takes 4 bytes, the metadata block header 4 and STREAMINFO 34, which puts the
    // first audio frame at byte 42.
    ASSERT_GE(flac.size(), 42u);
    EXPECT_EQ(std::memcmp(flac.data(), "fLaC", 4), 0);
    // The top bit marks the last metadata block and the low seven bits give its type, 0 for
    // STREAMINFO. The three bytes after it hold the block's length, most significant byte first.
    EXPECT_EQ(flac[4], 0x80) << "STREAMINFO must be the first and last metadata block";
    EXPECT_EQ((flac[5] << 16) | (flac[6] << 8) | flac[7], 34);
    EXPECT_EQ((flac[8] << 8) | flac[9], 4096);   // minimum block size
    EXPECT_EQ((flac[10] << 8) | flac[11], 4096); // maximum block size
    // After the 34-byte STREAMINFO the first frame begins with its sync code.
    EXPECT_EQ(flac[42], 0xFF);
    // The sync code is 14 bits long, so six of them fall in this byte. The mask drops the two low
    // bits, one reserved and one telling fixed from variable block sizes.
    EXPECT_EQ(flac[43] & 0xFC, 0xF8);
}

TEST(FlacCodec, UnsupportedConfigurationsAreRefused) {
    // 32 frames are more than the 16-frame minimum, which leaves the sample rate of 0 as the
    // reason for the refusal. The check covers the prefix of the message and leaves its remainder
    // open.
    auto no_rate = encode_flac(std::vector<float>(32, 0.0f), 0, 1);
    ASSERT_FALSE(no_rate.has_value());
    EXPECT_EQ(no_rate.error().kind, StoreError::Kind::Invalid);
    EXPECT_TRUE(no_rate.error().text.starts_with("FLAC config: ")) << no_rate.error().text;
}

TEST(FlacCodec, MalformedStreamsAreErrors) {
    // 9000 frames make three blocks, of 4096, 4096 and 808 frames. The cases below are made from
    // copies of this one good stream, each with a single kind of damage.
    const std::vector<std::uint8_t> good = encoded(sine(9000, 1), 48000, 1);
    std::vector<std::uint8_t> flipped = good;
    // The middle of the stream lies far beyond the 42 bytes of marker and metadata, inside audio
    // data that a frame's CRC-16 covers.
    flipped[flipped.size() / 2] ^= 0x5A;
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 7);
    std::vector<std::uint8_t> no_marker = good;
    no_marker[0] = 'X';
    // STREAMINFO given twice, and turned into a PADDING block.
    std::vector<std::uint8_t> twice(good.begin(), good.begin() + 42);
    twice[4] = 0x00; // not the last block any more
    // The copy starts at byte 4, after the marker, so the stream has one marker, two STREAMINFO
    // blocks and then the frames. The second block still carries the last-block flag.
    twice.insert(twice.end(), good.begin() + 4, good.end());
    std::vector<std::uint8_t> no_streaminfo = good;
    // 0x81 keeps the last-block flag and changes the type from 0 to 1. The length stays right, so
    // a reader still finds the frames but has no stream parameters.
    no_streaminfo[4] = 0x81;
    std::vector<std::uint8_t> trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"flipped byte in a frame", flipped},
        {"truncated", truncated},
        {"no stream marker", no_marker},
        {"empty", {}},
        {"not FLAC", as_bytes("RIFF....WAVEfmt ")},
        {"trailing garbage", trailing},
        {"STREAMINFO twice", twice},
        {"no STREAMINFO", no_streaminfo},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto decoded = decode_flac(bytes);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_FALSE(decoded.error().empty());
    }
}

// STREAMINFO's total sample count, the low 36 bits of bytes 21..25 of a
// stream that starts with the marker and STREAMINFO.
void set_total_samples(std::vector<std::uint8_t>& stream, std::uint64_t total) {
    // The high four bits of byte 21 belong to the bits-per-sample field and must survive; the low
    // four take bits 32 to 35 of the total.
    stream[21] = static_cast<std::uint8_t>((stream[21] & 0xF0) | ((total >> 32) & 0x0F));
    // The other 32 bits follow, most significant byte first. A total of 172800000 is 0x0A4CB800
    // and is written as 0A 4C B8 00.
    for (int i = 0; i < 4; ++i) {
        stream[22 + i] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
    }
}

// STREAMINFO's sample count is a hint for reserving room, taken no further
// than the stream's bytes could hold: a 200-byte stream claiming an hour
// would reserve 1.4 GB before its first frame (one claiming 2^36 samples
// once reserved 512 MiB; it is refused now, as longer than an hour).
TEST(FlacCodec, StreamInfoSampleCountDoesNotReserveBeyondTheStream) {
    std::vector<std::uint8_t> stream = encoded(sine(16, 2), 48000, 2);
    // set_total_samples writes up to byte 25, so the stream has to reach at least that far.
    ASSERT_GT(stream.size(), 26u);
    set_total_samples(stream, kMaxAudioFrames);
    auto decoded = decode_flac(stream);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // The claimed hour does not change the result: the 16 stereo frames present are returned, and
    // the shortfall is not an error.
    EXPECT_EQ(decoded->samples.size(), 32u);
    // The bound allows 16 stereo frames for each byte of the stream. For 200 bytes that is 6400
    // floats, against 345600000 for the claimed hour.
    EXPECT_LE(decoded->samples.capacity(), 2 * 16 * stream.size());
}

// A prefix is decoded up to its frames and no further: what follows is
// neither decoded nor looked at. A whole stream that says it holds more
// than an hour at 48 kHz is refused before a frame is decoded.
TEST(FlacCodec, APrefixStopsAtItsFramesAndNoStreamPassesAnHour) {
    const std::vector<float> samples = sine(10000, 2);
    std::vector<std::uint8_t> stream = encoded(samples, 48000, 2);
    const auto whole = decode_flac(stream);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    ASSERT_EQ(whole->samples.size(), 20000u);
    // The blocks hold 4096, 4096 and 1808 frames. The requests ask for nothing, a part of the
    // first block, exactly one block, a part of the second, the whole stream, and more than there
    // is, which gives the 10000 frames present.
    for (const std::uint64_t frames : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096},
                                       std::uint64_t{5000}, std::uint64_t{10000}, std::uint64_t{30000}}) {
        SCOPED_TRACE(frames);
        const auto prefix = decode_flac_prefix(stream, frames);
        ASSERT_TRUE(prefix.has_value()) << prefix.error();
        EXPECT_EQ(prefix->sample_rate, 48000u);
        EXPECT_EQ(prefix->channels, 2);
        const std::size_t kept = 2 * std::min<std::uint64_t>(frames, 10000);
        EXPECT_TRUE(std::equal(prefix->samples.begin(), prefix->samples.end(), whole->samples.begin(),
                               whole->samples.begin() + static_cast<std::ptrdiff_t>(kept)));
        EXPECT_EQ(prefix->samples.size(), kept);
        // A prefix may need room for one whole decoded block even when it keeps less: for one
        // frame, 2 samples are kept while 8192 may be reserved.
        EXPECT_LE(prefix->samples.capacity(), std::max<std::size_t>(kept, 2 * 4096));
    }
    // Damage in the last frame fails the whole stream, not a prefix that
    // ends before it.
    std::vector<std::uint8_t> damaged = stream;
    // Ten bytes from the end is inside the last block, which starts at frame 8192, so a prefix of
    // 4096 frames ends a whole block before the damage.
    damaged[damaged.size() - 10] ^= 0x55;
    EXPECT_FALSE(decode_flac(damaged).has_value());
    const auto before_damage = decode_flac_prefix(damaged, 4096);
    ASSERT_TRUE(before_damage.has_value()) << before_damage.error();
    EXPECT_EQ(before_damage->samples.size(), 2u * 4096);

    // The stream still holds 10000 frames, so the refusal rests on the claimed total alone. A
    // prefix of the same stream is still decoded, since the limit on the claim applies to whole
    // streams, and a claim of exactly the limit passes.
    set_total_samples(stream, kMaxAudioFrames + 1);
    const auto refused = decode_flac(stream);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "FLAC stream holds more than 172800000 frames, an hour at 48 kHz");
    EXPECT_EQ(decode_flac_prefix(stream, 100).value().samples.size(), 200u);
    set_total_samples(stream, kMaxAudioFrames);
    EXPECT_EQ(decode_flac(stream).value().samples.size(), 20000u);
}

// These cases need the scratch folder, dir_, to exchange files with the command-line tools.
class FlacCodecCli : public store_test::ScratchTest {};

TEST_F(FlacCodecCli, OurStreamsPassTheFlacToolsChecks) {
    for (std::uint16_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const auto flac = encoded(sine(50000, channels), 48000, channels);
        const auto path = dir_ / "ours.flac";
        write_file(path, std::string(flac.begin(), flac.end()));
        // In test mode flac decodes the file without writing output and compares the audio with
        // the stored MD5 signature.
        auto tested = run({"flac", "-s", "-t", path.string()});
        EXPECT_EQ(tested.status, 0) << tested.err;

        auto listed = run({"metaflac", "--list", path.string()});
        ASSERT_EQ(listed.status, 0);
        EXPECT_NE(listed.out.find("METADATA block #0"), std::string::npos);
        EXPECT_EQ(listed.out.find("METADATA block #1"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("type: 0 (STREAMINFO)"), std::string::npos);
        EXPECT_NE(listed.out.find("minimum blocksize: 4096 samples"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("maximum blocksize: 4096 samples"), std::string::npos);
        EXPECT_NE(listed.out.find("bits-per-sample: 16"), std::string::npos);
        EXPECT_NE(listed.out.find("total samples: 50000"), std::string::npos);
        // A signature of 32 zero digits means "not computed" in FLAC, and the tool would then have
        // nothing to compare the audio with.
        EXPECT_EQ(listed.out.find("00000000000000000000000000000000"), std::string::npos)
            << "the MD5 signature is filled in";
    }
}

// Raw little-endian signed integers for `flac --force-raw-format`.
std::string raw_samples(const std::vector<std::int32_t>& values, int bytes) {
    std::string raw;
    for (std::int32_t v : values) {
        for (int b = 0; b < bytes; ++b) {
            // Shifting the unsigned value gives the two's complement bytes of negative numbers
            // too: -2 in three bytes is FE FF FF.
            raw.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF));
        }
    }
    return raw;
}

TEST_F(FlacCodecCli, StreamsOfTheFlacToolDecodeWithTheirOwnScale) {
    struct Case {
        int bits;
        std::uint16_t channels;
        std::uint32_t rate;
    };
    for (const Case c :
         {Case{16, 1, 48000}, Case{16, 2, 44100}, Case{24, 1, 96000}, Case{24, 2, 48000}, Case{8, 1, 8000}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels");
        // The largest positive value at this bit depth, 32767 for 16 bits. The list also has the
        // most negative one, -32768, which our own encoder does not produce.
        const std::int32_t top = (1 << (c.bits - 1)) - 1;
        std::vector<std::int32_t> values = {0, 1, -1, top, -top - 1, top / 3};
        for (int i = 0; i < 10000; ++i) {
            values.push_back(static_cast<std::int32_t>(std::lround(std::sin(i * 0.01) * top * 0.9)));
        }
        // Drops a trailing partial frame, as the tool needs whole frames. The 10006 values divide
        // evenly by one and by two channels, so nothing is lost in these cases.
        values.resize(values.size() / c.channels * c.channels);
        write_file(dir_ / "in.raw", raw_samples(values, c.bits / 8));
        // Raw input has no header, so byte order, sign, channels, depth and rate must be given. -f
        // lets later rounds overwrite tool.flac.
        const auto made = run({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                               "--channels=" + std::to_string(c.channels), "--bps=" + std::to_string(c.bits),
                               "--sample-rate=" + std::to_string(c.rate), "-o", (dir_ / "tool.flac").string(),
                               (dir_ / "in.raw").string()});
        ASSERT_EQ(made.status, 0) << made.err;

        auto decoded = decode_flac(as_bytes(read_file(dir_ / "tool.flac")));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(decoded->sample_rate, c.rate);
        EXPECT_EQ(decoded->channels, c.channels);
        ASSERT_EQ(decoded->samples.size(), values.size());
        // 32768 for 16 bits, 8388608 for 24 and 128 for 8. A float holds any signed 24-bit integer
        // exactly and the divisor is a power of two, so the samples can be compared for equality.
        const float scale = static_cast<float>(1 << (c.bits - 1));
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(decoded->samples[i], static_cast<float>(values[i]) / scale) << "sample " << i;
        }
    }
}

// A stream of more than an hour that does not say so in STREAMINFO is
// refused at the frame that passes the hour: never more samples than an
// hour of them are held. (sox's silence, its total sample count zeroed.)
TEST_F(FlacCodecCli, AStreamLongerThanAnHourIsRefusedAtTheFrameThatPassesIt) {
    // 3601 seconds at 48 kHz are 172848000 frames, one second over the limit. -D turns dithering
    // off, so the silence stays pure zeros and compresses to a small file.
    const auto made = run({"sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16",
                           (dir_ / "long.flac").string(), "trim", "0", "1:00:01"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string bytes = read_file(dir_ / "long.flac");
    std::vector<std::uint8_t> stream(bytes.begin(), bytes.end());
    ASSERT_EQ(std::string(bytes, 0, 4), "fLaC");
    // The mask drops the last-block flag, because sox may write more metadata after STREAMINFO.
    // set_total_samples relies on fixed offsets and needs this block first.
    ASSERT_EQ(stream[4] & 0x7F, 0) << "STREAMINFO comes first";
    // Zero means an unknown total in FLAC, so the header gives no ground for refusal and the
    // decoder has to count frames as it goes.
    set_total_samples(stream, 0);
    const auto decoded = decode_flac(stream);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), "FLAC stream holds more than 172800000 frames, an hour at 48 kHz");
    // Its first minute is a prefix like any other.
    const auto minute = decode_flac_prefix(stream, 48000 * 60);
    ASSERT_TRUE(minute.has_value()) << minute.error();
    EXPECT_EQ(minute->samples.size(), 48000u * 60);
}

TEST_F(FlacCodecCli, SixChannelStreamIsAnUnsupportedFormat) {
    // 100 frames of six channels, a stream the flac tool accepts, so the refusal is the decoder's
    // own limit and not damage in the data.
    write_file(dir_ / "in.raw", raw_samples(std::vector<std::int32_t>(6 * 100, 7), 2));
    const auto made = run({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                           "--channels=6", "--bps=16", "--sample-rate=48000", "-o",
                           (dir_ / "six.flac").string(), (dir_ / "in.raw").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    auto decoded = decode_flac(as_bytes(read_file(dir_ / "six.flac")));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), "unsupported FLAC stream format");
}

} // namespace
} // namespace project_store
