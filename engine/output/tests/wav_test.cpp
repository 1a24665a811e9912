/*
 * Checks the bytes that the WAV writer and the raw float encoder produce. The conversion table
 * fixes single samples, the header test fixes a whole small file, and the last test fixes the
 * order of the checks on tracks too long to store. Expected values are written out as literals, so
 * a change of gain, rounding or byte order shows up here.
 */
#include "engine/output/raw_f32.h"
#include "engine/output/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/mman.h>

TEST(Pcm16Sample, ConversionTable) {
    struct Case {
        float sample;
        std::int16_t expected;
    };
    // 1.0 times the gain 0.98855311 times 32767 is about 32391.9, stored as 32392. 1.5 passes the
    // ceiling 0.99884939 after the gain and gives 32729. 1.0104 lands just under that ceiling and
    // rounds to the same value.
    const std::vector<Case> cases = {
        {0.0f, 0},        {-0.0f, 0},    {1.0f, 32392},   {-1.0f, -32392}, {0.5f, 16196},
        {-0.5f, -16196},  {1.5f, 32729}, {-1.5f, -32729}, {1e30f, 32729},  {-1e30f, -32729},
        {1.0104f, 32729}, {0.25f, 8098}, {1e-5f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::output::pcm16_sample(c.sample), c.expected) << c.sample;
    }
    EXPECT_FALSE(engine::output::pcm16_sample(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(engine::output::pcm16_sample(std::numeric_limits<float>::infinity()));
}

TEST(WavBytes, HeaderAndSamples) {
    auto bytes = engine::output::wav_bytes(std::vector<float>{1.0f, -0.5f});
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 48u);
    // The RIFF size 40 is 36 plus 4 data bytes. 0xBB80 is 48000 Hz and 0x17700 is 96000 bytes a
    // second.
    const unsigned char expected_header[44] = {'R', 'I', 'F',  'F',  40,  0,   0,    0,    'W',  'A', 'V',
                                               'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,    1,   0,
                                               1,   0,   0x80, 0xBB, 0,   0,   0x00, 0x77, 0x01, 0,   2,
                                               0,   16,  0,    'd',  'a', 't', 'a',  4,    0,    0,   0};
    EXPECT_EQ(std::memcmp(bytes->data(), expected_header, 44), 0);
    std::int16_t samples[2];
    // Copies in host byte order, so the comparison expects a little-endian machine.
    std::memcpy(samples, bytes->data() + 44, 4);
    EXPECT_EQ(samples[0], 32392);
    EXPECT_EQ(samples[1], -16196);

    auto empty = engine::output::wav_bytes({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 44u);
    // 0x24 is 36, the RIFF size without data. The explicit length keeps the zero bytes, at which a
    // plain literal would end.
    EXPECT_EQ(empty->substr(4, 4), std::string("\x24\0\0\0", 4));
    EXPECT_EQ(empty->substr(40, 4), std::string("\0\0\0\0", 4));

    auto bad = engine::output::wav_bytes(std::vector<float>{0.0f, std::numeric_limits<float>::quiet_NaN()});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "non-finite output from pcm16 conversion");
}

TEST(EncodeF32Le, KeepsBitPatternsLittleEndian) {
    // A NaN with payload bits set, which shows that the encoder copies bits and, unlike the PCM
    // conversion, refuses nothing.
    const float nan_payload = std::bit_cast<float>(std::uint32_t{0x7FC01234});
    auto bytes = engine::output::encode_f32_le(std::vector<float>{1.0f, -0.0f, nan_payload});
    EXPECT_EQ(bytes, std::string("\x00\x00\x80\x3F"
                                 "\x00\x00\x00\x80"
                                 "\x34\x12\xC0\x7F",
                                 12));
    EXPECT_EQ(engine::output::encode_f32_le({}), "");
}

TEST(WavBytes, ATrackTooLongToStoreStillReportsItsBadSamplesFirst) {
    // Tracks just past the RIFF length's limit (36 + 2n must fit 32 bits) and
    // past the data length's (2n must), with a bad sample among good ones:
    // the sample is what gets reported. The memory is mapped without backing
    // and reads as zeros; only the page written below is ever allocated.
    struct Case {
        std::size_t count;
        std::size_t bad_index;
        float bad;
    };
    // The first count is 2'147'483'630, one more than the header accepts; the last makes 2n
    // exactly 2^32.
    const Case cases[] = {
        {(std::size_t{0xFFFF'FFFF} - 36) / 2 + 1, 0, std::numeric_limits<float>::quiet_NaN()},
        {(std::size_t{0xFFFF'FFFF} - 36) / 2 + 1, 1000, -std::numeric_limits<float>::infinity()},
        {std::size_t{0x8000'0000}, 7, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        const std::size_t bytes = c.count * sizeof(float);
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        float* samples = static_cast<float*>(memory);
        samples[c.bad_index] = c.bad;
        // The result is taken and the mapping released before any assertion on it, since a failed
        // ASSERT returns at once and would leave about 8 GiB mapped.
        auto wav = engine::output::wav_bytes(std::span<const float>(samples, c.count));
        ::munmap(memory, bytes);
        ASSERT_FALSE(wav) << c.count;
        EXPECT_EQ(wav.error().message(), "non-finite output from pcm16 conversion") << c.count;
    }
}
