// The WAV reader and writer, checked against sox, soxi and Python's wave.
#include "project_store/wav.h"

#include "project_store/tests/store_fixture.h"
#include "test_support/file_writes.h"
#include "test_support/stalled_writes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <bit>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace project_store {
namespace {

using test_support::read_file;
using test_support::run;
using test_support::write_file;

// Started again as a child with this variable naming a folder, the test
// program writes "take.wav" there and exits: strace watches it from outside.
constexpr const char* kWavChildVariable = "VELMORA_WAV_TEST_CHILD_DIR";

// Runs while globals are initialized, before `main`, so a child process writes its file and ends
// without starting the tests. With the variable unset or empty it yields false and the program
// goes on as usual.
const bool kWavChildRan = [] {
    const char* dir = std::getenv(kWavChildVariable);
    if (dir == nullptr || *dir == '\0') {
        return false;
    }
    // The 4800 samples are checked again by the flush test, which decodes the child's file.
    const bool written =
        write_pcm_wav(std::filesystem::path(dir) / "take.wav", std::vector<float>(4800, 0.5f), 1).has_value();
    // `_Exit` skips exit handlers and destructors of globals and need not flush stdio buffers,
    // hence the flush first. The exit status is how the parent learns whether the write succeeded.
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 1);
}();

// Appends the lowest byte first and drops whatever lies above `bytes`: `little_endian(0x7FFF, 2)`
// gives FF 7F. The tests use it both to build files and to state the expected header fields.
std::string little_endian(std::uint64_t value, int bytes) {
    std::string out;
    for (int b = 0; b < bytes; ++b) {
        out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
    }
    return out;
}

class WavRead : public store_test::ScratchTest {
protected:
    // Wraps raw sample bytes into a WAV file with sox, without any conversion
    // (the raw input has the same encoding as the output). `type` is "wav"
    // (sox picks the extensible header for more than 16 bits or 2 channels)
    // or "wavpcm" (always the plain header).
    std::filesystem::path sox_wav(const std::string& raw, const std::string& encoding, int bits, int channels,
                                  int rate, const std::string& type = "wav") {
        write_file(dir_ / "in.raw", raw);
        // The names are fixed, so another call in the same test overwrites the file behind a path
        // returned earlier.
        const auto out = dir_ / "fixture.wav";
        // Passed to sox twice, once for the headerless input, which cannot describe itself, and
        // once for the output. Equal formats leave nothing to convert, and `-D` switches off
        // dithering, which would alter samples.
        const std::vector<std::string> format = {"-r", std::to_string(rate), "-e", encoding,
                                                 "-b", std::to_string(bits), "-c", std::to_string(channels)};
        std::vector<std::string> argv = {"sox", "-D", "-t", "raw", "-L"};
        argv.insert(argv.end(), format.begin(), format.end());
        argv.insert(argv.end(), {(dir_ / "in.raw").string(), "-t", type});
        argv.insert(argv.end(), format.begin(), format.end());
        argv.push_back(out.string());
        auto made = run(argv);
        // EXPECT, because ASSERT returns without a value and so cannot be used in a function that
        // returns a path.
        EXPECT_EQ(made.status, 0) << made.err;
        return out;
    }

    // Reads the two bytes at offset 20: 12 bytes of RIFF header, then 8 of chunk name and length.
    // This holds only if "fmt " is the first chunk and the file has at least 22 bytes. The casts
    // to unsigned char keep a byte such as 0xFE from being sign-extended into the other half.
    std::uint16_t format_tag(const std::filesystem::path& path) {
        const std::string bytes = read_file(path);
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[20]) |
                                          (static_cast<unsigned char>(bytes[21]) << 8));
    }
};

TEST_F(WavRead, EveryAcceptedSampleFormatReadsWithItsScale) {
    struct Case {
        const char* name;
        std::string raw;
        const char* encoding;
        int bits;
        int channels;
        const char* type;
        std::uint16_t tag; // the header sox wrote
        std::vector<float> expected;
    };
    // Signed integers are divided by 2 to the power of bits minus 1, so 24-bit 0xFFFFFF is -1 and
    // reads as -1/8388608. 8-bit samples are unsigned around 128: 0xFF gives (255 - 128) / 128 =
    // 127/128. The chosen values are exact in a float, which is why the comparison below needs no
    // tolerance.
    const std::vector<Case> cases = {
        {"8-bit unsigned",
         std::string("\x80\xFF\x00\x01", 4),
         "unsigned",
         8,
         1,
         "wav",
         1,
         {0.0f, 127.0f / 128, -1.0f, -127.0f / 128}},
        {"16-bit",
         little_endian(0x8000, 2) + little_endian(0x7FFF, 2) + little_endian(0, 2) + little_endian(1, 2),
         "signed",
         16,
         2,
         "wav",
         1,
         {-1.0f, 32767.0f / 32768, 0.0f, 1.0f / 32768}},
        {"24-bit extensible",
         little_endian(8388607, 3) + little_endian(0x800000, 3) + little_endian(0xFFFFFF, 3),
         "signed",
         24,
         1,
         "wav",
         0xFFFE,
         {8388607.0f / 8388608, -1.0f, -1.0f / 8388608}},
        {"24-bit plain",
         little_endian(8388607, 3) + little_endian(0x400000, 3),
         "signed",
         24,
         2,
         "wavpcm",
         1,
         {8388607.0f / 8388608, 0.5f}},
        {"32-bit integer",
         little_endian(0x80000000u, 4) + little_endian(0x40000000u, 4),
         "signed",
         32,
         1,
         "wav",
         0xFFFE,
         {-1.0f, 0.5f}},
        // sox passes floats through 32-bit integers, so its fixtures stay
        // within ±1 (values beyond are tested with a hand-made file below).
        {"32-bit float stereo",
         little_endian(std::bit_cast<std::uint32_t>(0.75f), 4) +
             little_endian(std::bit_cast<std::uint32_t>(-0.25f), 4),
         "floating-point",
         32,
         2,
         "wav",
         3,
         {0.75f, -0.25f}},
        {"32-bit float, 3 channels",
         little_endian(std::bit_cast<std::uint32_t>(0.5f), 4) +
             little_endian(std::bit_cast<std::uint32_t>(-1.0f), 4) + little_endian(0, 4),
         "floating-point",
         32,
         3,
         "wav",
         3,
         {0.5f, -1.0f, 0.0f}},
        {"3 channels",
         little_endian(0x4000, 2) + little_endian(0xC000, 2) + little_endian(0, 2),
         "signed",
         16,
         3,
         "wav",
         0xFFFE,
         {0.5f, -0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = sox_wav(c.raw, c.encoding, c.bits, c.channels, 44100, c.type);
        // Confirms that sox wrote the header kind the case is meant to cover. Otherwise a plain
        // header could pass unnoticed in place of an extensible one.
        EXPECT_EQ(format_tag(path), c.tag);
        auto audio = decode_wav(path);
        ASSERT_TRUE(audio.has_value()) << audio.error().message();
        EXPECT_EQ(audio->sample_rate, 44100u);
        EXPECT_EQ(audio->channels, c.channels);
        // A wrong count has to end the test here, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(audio->samples.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(audio->samples[i]));
            } else {
                EXPECT_EQ(audio->samples[i], c.expected[i]) << "sample " << i;
            }
        }
    }
}

TEST_F(WavRead, RefusedFormatsAndBrokenFilesFailWithTheirMessages) {
    struct Case {
        const char* name;
        std::string encoding;
        int bits;
        std::string message_prefix;
    };
    // Header-level refusals carry "WAV decode: "; a sample width the reader
    // does not handle fails on the first sample without it.
    const std::vector<Case> cases = {
        {"A-law", "a-law", 8, "invalid project data: WAV decode: unsupported format tag 6"},
        {"u-law", "u-law", 8, "invalid project data: WAV decode: unsupported format tag 7"},
        {"IMA ADPCM", "ima-adpcm", 4, "invalid project data: WAV decode: unsupported format tag 17"},
        {"64-bit float", "floating-point", 64, "invalid project data: unsupported WAV sample: float 64 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // sox converts the 16-bit input into the refused encoding.
        write_file(dir_ / "in.raw", std::string(400, '\x10'));
        const auto out = dir_ / "refused.wav";
        // Does not go through `sox_wav`, which uses one format for both sides. Here the input is
        // 16-bit signed and only the output has the refused encoding.
        auto made =
            run({"sox", "-D", "-t", "raw", "-L", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1",
                 (dir_ / "in.raw").string(), "-e", c.encoding, "-b", std::to_string(c.bits), out.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        auto audio = decode_wav(out);
        ASSERT_FALSE(audio.has_value());
        EXPECT_EQ(audio.error().kind, StoreError::Kind::Invalid);
        // Only the start is compared, so a message may carry more detail after the part that
        // matters.
        EXPECT_TRUE(audio.error().message().starts_with(c.message_prefix)) << audio.error().message();
    }

    // A file that cannot be opened is also reported as invalid project data with the "WAV decode:
    // " prefix, followed by the system's error text and number.
    auto missing = decode_wav(dir_ / "missing.wav");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "invalid project data: WAV decode: No such file or directory (os error 2)");

    // The text is longer than a 12-byte RIFF header and even contains the word RIFF, but not at
    // offset 0, so it is refused for its tag and not for its length.
    write_file(dir_ / "text.wav", "this is not a RIFF file at all");
    auto text = decode_wav(dir_ / "text.wav");
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "invalid project data: WAV decode: no RIFF tag found");

    // A data chunk that claims more samples than the file holds.
    const auto whole = sox_wav(std::string(2000, '\x01'), "signed", 16, 1, 8000, "wavpcm");
    std::string cut = read_file(whole);
    // Removing 501 of the 2000 data bytes leaves 1499, so the file ends halfway through the 750th
    // two-byte sample while the header still announces 1000.
    cut.resize(cut.size() - 501);
    write_file(dir_ / "cut.wav", cut);
    auto short_file = decode_wav(dir_ / "cut.wav");
    ASSERT_FALSE(short_file.has_value());
    EXPECT_TRUE(short_file.error().message().starts_with("invalid project data: unexpected end of file"))
        << short_file.error().message();

    // 30 bytes end inside the format chunk, whose contents run from offset 20 to 36. The failure
    // therefore comes from reading the header and carries the "WAV decode: " prefix, unlike the
    // cut sample data above.
    std::string headless = read_file(whole).substr(0, 30);
    write_file(dir_ / "headless.wav", headless);
    auto no_header = decode_wav(dir_ / "headless.wav");
    ASSERT_FALSE(no_header.has_value());
    EXPECT_TRUE(no_header.error().message().starts_with("invalid project data: WAV decode: "));
}

TEST_F(WavRead, UnknownChunksAndOddPaddingAreSkipped) {
    // RIFF, a LIST chunk of odd length with its pad byte, fmt, data.
    std::string file = "RIFF" + little_endian(0, 4) + "WAVE";
    // The stored length is 3 and does not count the pad byte. A reader that skipped only 3 bytes
    // would take the zero as the start of the next chunk name and lose its place.
    file += "LIST" + little_endian(3, 4) + "abc" + std::string(1, '\0');
    // In order: format tag 1, one channel, 16000 samples per second, 32000 bytes per second, 2
    // bytes per frame, 16 bits.
    file += "fmt " + little_endian(16, 4) + little_endian(1, 2) + little_endian(1, 2) +
            little_endian(16000, 4) + little_endian(32000, 4) + little_endian(2, 2) + little_endian(16, 2);
    file += "data" + little_endian(4, 4) + little_endian(0x4000, 2) + little_endian(0xC000, 2);
    write_file(dir_ / "chunks.wav", file);
    // The RIFF length above was written as 0, so this also requires a reader that goes by the
    // chunks and not by that field.
    auto audio = decode_wav(dir_ / "chunks.wav");
    ASSERT_TRUE(audio.has_value()) << audio.error().message();
    EXPECT_EQ(audio->sample_rate, 16000u);
    EXPECT_EQ(audio->samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST_F(WavRead, FloatSamplesAreTakenAsStored) {
    // Float files made by hand, with a plain and an extensible format chunk
    // (sox writes neither values beyond ±1 nor extensible float headers):
    // 1.5 stays 1.5, nothing is clamped on reading, and a NaN is read as NaN;
    // the audio check of the import refuses it later.
    const float values[] = {1.5f, std::numeric_limits<float>::quiet_NaN(), -2.0f};
    std::string data = "data" + little_endian(12, 4);
    for (float v : values) {
        data += little_endian(std::bit_cast<std::uint32_t>(v), 4);
    }
    // The part of the format chunk that follows the tag and is the same in both variants: one
    // channel, 48000 Hz, 48000 * 4 = 192000 bytes per second, 4 bytes per frame, 32 bits.
    const std::string common = little_endian(1, 2) + little_endian(48000, 4) + little_endian(192000, 4) +
                               little_endian(4, 2) + little_endian(32, 2);
    const std::string plain = "fmt " + little_endian(16, 4) + little_endian(3, 2) + common;
    // The first two bytes of the sub-format carry the ordinary format tag, here 3 for float. The
    // explicit length 14 is needed because the literal contains zero bytes, at which the string
    // would otherwise end.
    const std::string float_guid =
        little_endian(3, 2) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // The chunk length 40 is the 16 plain bytes, 2 for the extension size and 22 of extension.
    // Those 22 are valid bits (2), channel mask (4) and sub-format (16).
    const std::string extensible = "fmt " + little_endian(40, 4) + little_endian(0xFFFE, 2) + common +
                                   little_endian(22, 2) + little_endian(32, 2) + little_endian(4, 4) +
                                   float_guid;
    for (const std::string& format : {plain, extensible}) {
        const std::string body = "WAVE" + format + data;
        write_file(dir_ / "float.wav", "RIFF" + little_endian(body.size(), 4) + body);
        auto audio = decode_wav(dir_ / "float.wav");
        ASSERT_TRUE(audio.has_value()) << audio.error().message();
        ASSERT_EQ(audio->samples.size(), 3u);
        EXPECT_EQ(audio->samples[0], 1.5f);
        // Compared one by one because the NaN would make a comparison of whole vectors fail even
        // for a correct read.
        EXPECT_TRUE(std::isnan(audio->samples[1]));
        EXPECT_EQ(audio->samples[2], -2.0f);
    }

    // An extensible chunk whose sub-format is not PCM or float is refused.
    std::string other_guid = extensible;
    // Changes one bit in the last byte and leaves the leading tag at 3. A reader that looked only
    // at the tag would accept this file, so the whole sub-format has to be compared.
    other_guid[other_guid.size() - 1] ^= 0x01;
    const std::string body = "WAVE" + other_guid + data;
    write_file(dir_ / "other.wav", "RIFF" + little_endian(body.size(), 4) + body);
    auto refused = decode_wav(dir_ / "other.wav");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "invalid project data: WAV decode: unsupported extensible sub-format");
}

class WavWrite : public store_test::ScratchTest {};

// Python's wave module reading a file: its format and every sample.
constexpr const char* kWaveReader =
    "import sys, wave, struct\n"
    "w = wave.open(sys.argv[1])\n"
    "n = w.getnframes() * w.getnchannels()\n"
    "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getcomptype(),\n"
    "      *struct.unpack('<%dh' % n, w.readframes(w.getnframes())))";

TEST_F(WavWrite, SamplesAreClampedScaledAndRoundedHalfToEven) {
    const std::vector<float> samples = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, 0.0f, -3.0f, 0.25f};
    const auto path = dir_ / "out.wav";
    auto written = write_pcm_wav(path, samples, 2);
    ASSERT_TRUE(written.has_value()) << written.error().message();

    auto info = run({"soxi", path.string()});
    // Eight samples in two channels make four frames, which soxi calls samples. The writer takes
    // no rate, so 48000 comes from the writer itself.
    for (const char* line : {"Channels       : 2", "Sample Rate    : 48000", "Precision      : 16-bit",
                             "= 4 samples", "Sample Encoding: 16-bit Signed Integer PCM"}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out << info.err;
    }
    auto read_back = test_support::run_python(kWaveReader, {path.string()});
    ASSERT_EQ(read_back.status, 0) << read_back.err;
    EXPECT_EQ(read_back.out, "2 48000 2 NONE 32767 -32767 16384 -16384 32767 0 -32767 8192\n");

    // Header fields, byte for byte.
    const std::string bytes = read_file(path);
    // The header takes 44 bytes and the eight 16-bit samples take 16. The RIFF length leaves out
    // the first 8 bytes of the file, hence 36 + 16, and 192000 is 48000 frames of 4 bytes each.
    ASSERT_EQ(bytes.size(), 44u + 16u);
    EXPECT_EQ(bytes.substr(4, 4), little_endian(36 + 16, 4));
    EXPECT_EQ(bytes.substr(16, 4), little_endian(16, 4));
    EXPECT_EQ(bytes.substr(28, 4), little_endian(192000, 4));
    EXPECT_EQ(bytes.substr(32, 2), little_endian(4, 2));
    EXPECT_EQ(bytes.substr(40, 4), little_endian(16, 4));
}

TEST_F(WavWrite, SamplesOnARoundingTieGoToTheEvenInteger) {
    // Each sample scales to exactly k + 0.5. Half away from zero, half up
    // and truncation each get at least one of them wrong.
    struct Case {
        // The value just before rounding, already multiplied by 32767.
        float scaled;
        int expected;
    };
    // 2.5 catches rounding half up and half away from zero, which both give 3. 3.5 catches
    // truncation, which also gives 3 where 4 is wanted.
    const Case cases[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-3.5f, -4}, {16382.5f, 16382}, {0.5f, 0}};
    std::vector<float> samples;
    std::string expected = "1 48000 2 NONE";
    for (const Case& c : cases) {
        const float sample = c.scaled / 32767.0f;
        // The division rounds, so multiplying back could miss the tie by a tiny amount. The sample
        // would then round the same way under several rules and the case would show nothing.
        ASSERT_EQ(sample * 32767.0f, c.scaled) << "not a tie in float arithmetic";
        samples.push_back(sample);
        expected += " " + std::to_string(c.expected);
    }
    const auto path = dir_ / "ties.wav";
    ASSERT_TRUE(write_pcm_wav(path, samples, 1).has_value());
    auto read_back = test_support::run_python(kWaveReader, {path.string()});
    ASSERT_EQ(read_back.status, 0) << read_back.err;
    EXPECT_EQ(read_back.out, expected + "\n");
}

TEST_F(WavWrite, NoSamplesGiveA44ByteFile) {
    const auto path = dir_ / "empty.wav";
    // An empty list is a valid input and still gets a complete header: RIFF length 44 - 8 = 36 and
    // data length 0.
    ASSERT_TRUE(write_pcm_wav(path, {}, 1).has_value());
    const std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(4, 4), little_endian(36, 4));
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(bytes.substr(40, 4), little_endian(0, 4));
    auto info = run({"soxi", "-s", path.string()});
    EXPECT_EQ(info.out, "0\n");
}

// Covers refusals both before and during writing. In each case the earlier file must keep its
// contents and the folder must hold nothing else.
TEST_F(WavWrite, FailedWritesLeaveTheTargetAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::uint16_t channels;
        std::string message_prefix;
    };
    // The infinity case also has one sample for two channels, which is not a whole frame. It
    // expects the non-finite message, so that error has to win over the one about the count.
    const std::vector<Case> cases = {
        {"NaN",
         {0.0f, std::numeric_limits<float>::quiet_NaN()},
         1,
         "invalid project data: WAV contains non-finite sample"},
        {"infinity",
         {std::numeric_limits<float>::infinity()},
         2,
         "invalid project data: WAV contains non-finite sample"},
        {"five samples in two channels",
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f},
         2,
         "invalid project data: WAV sample count 5 is not a multiple of the channel count 2"},
        {"no channels", {0.1f}, 0, "invalid project data: WAV channel count must be at least 1"},
        // Found after the first full buffer went to the temporary file.
        {"NaN after a megabyte",
         [] {
             // 2^19 samples of two bytes are exactly one MiB, and the NaN follows right after
             // them.
             std::vector<float> samples(1 << 19, 0.25f);
             samples.push_back(std::numeric_limits<float>::quiet_NaN());
             return samples;
         }(),
         1, "invalid project data: WAV contains non-finite sample"},
    };
    const auto path = dir_ / "keep.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for every case, so a target damaged by one case cannot affect the next.
        write_file(path, "the earlier file");
        auto written = write_pcm_wav(path, c.samples, c.channels);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind, StoreError::Kind::Invalid);
        EXPECT_TRUE(written.error().message().starts_with(c.message_prefix)) << written.error().message();
        EXPECT_EQ(read_file(path), "the earlier file");
        // Counts the folder's entries: the one allowed is the target, so a leftover temporary file
        // would make it two.
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            1);
    }

    // A missing folder: the temporary file cannot be created, an I/O error.
    auto no_folder = write_pcm_wav(dir_ / "missing" / "x.wav", std::vector<float>{0.0f}, 1);
    ASSERT_FALSE(no_folder.has_value());
    // The kind separates a failure of the file system from bad input, which gives `Invalid` in the
    // cases above.
    EXPECT_EQ(no_folder.error().kind, StoreError::Kind::Io);
    EXPECT_TRUE(no_folder.error().message().starts_with("project I/O error: failed to write `"))
        << no_folder.error().message();
}

TEST_F(WavWrite, DataTooLargeForThe32BitLengthsIsRefusedBeforeWriting) {
    // 2^31 - 17 samples: 2 bytes each overflow 0xFFFFFFFF - 36. The memory is
    // reserved but never touched, since the size check comes first.
    const std::size_t count = (std::size_t{0xFFFFFFFF} - 36) / 2 + 1;
    // (4294967295 - 36) / 2 rounds down to 2147483629, and one more sample needs 4294967260 bytes,
    // one over the limit of 4294967259. As floats that is about 8 GiB of address space, which
    // `MAP_NORESERVE` asks for without setting aside swap.
    void* memory =
        ::mmap(nullptr, count * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const std::span<const float> samples(static_cast<const float*>(memory), count);
    auto written = write_pcm_wav(dir_ / "huge.wav", samples, 1);
    ::munmap(memory, count * sizeof(float));
    // The mapping is released before the first ASSERT, which would otherwise leave the test with
    // it still in place. The checks below use only the result and the folder.
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, StoreError::Kind::Invalid);
    EXPECT_NE(written.error().text.find("too large for the 32-bit lengths"), std::string::npos);
    // Not even a temporary file was created, so the size is checked before any file is opened.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST(WavWriteStalled, AWriteThatMakesNoProgressFailsAndRemovesItsTemporaryFile) {
    // In the child every write to a file returns 0: the writer must give up
    // with an error instead of retrying forever, and clean up after itself.
    test_support::TempDir scratch;
    const std::filesystem::path path = scratch / "keep.wav";
    test_support::write_file(path, "the earlier file");
    // The lambda reports through its return value, which arrives as `run.status`: 11 means the
    // write claimed success, 12 that it failed with the wrong error, 0 that it failed as expected.
    const auto run = test_support::run_with_stalled_writes([&] {
        auto written = write_pcm_wav(path, std::vector<float>(100000, 0.25f), 1);
        if (written) {
            return 11;
        }
        const std::string& message = written.error().message();
        // The message names the temporary file, which sits beside the target and starts with a dot
        // and the target's name. The rest of that name is not fixed here, so only the start and
        // the end of the message are compared.
        const bool expected =
            written.error().kind == StoreError::Kind::Io &&
            message.starts_with("project I/O error: failed to write `" + (scratch / ".keep.wav.").string()) &&
            message.ends_with("`: failed to write whole buffer");
        return expected ? 0 : 12;
    });
    // Checked apart from the status, so that endless retrying shows up as such and not just as a
    // bad exit code.
    EXPECT_FALSE(run.timed_out) << "a write that made no progress was retried forever";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test_support::read_file(path), "the earlier file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The written file reaches the disk before it replaces the earlier one, and
// the folder after: a power loss never leaves an empty or partial take.
TEST(WavWriteFlushed, TheFileIsFlushedBeforeItsRenameAndTheFolderAfter) {
    test_support::TempDir scratch;
    test_support::write_file(scratch / "take.wav", "the earlier file");
    test_support::RunOptions options;
    // Makes the second run of this same program take the `kWavChildRan` path and write into the
    // scratch folder, where the earlier take is waiting to be replaced.
    options.extra_env = {std::string(kWavChildVariable) + "=" + scratch.path().string()};
    test_support::RunResult result;
    const auto calls = test_support::flush_and_rename_calls({test_support::this_program()}, options, result);
    ASSERT_EQ(result.status, 0) << result.err;
    // The list holds call names only, so it fixes their number and order: one flush before the
    // rename and one after it. Losing either flush, or moving it across the rename, fails here.
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync", "rename", "fsync"}));
    auto audio = decode_wav(scratch / "take.wav");
    ASSERT_TRUE(audio.has_value()) << audio.error().message();
    // 4800 samples can only come from the child, since the earlier file was plain text.
    EXPECT_EQ(audio->samples.size(), 4800u);
}

// A writer killed outright (here at its rename, by strace) leaves its
// temporary file; the next write in the folder removes it.
TEST(WavWriteKilled, TheTemporaryOfAKilledWriterIsRemovedByTheNextWrite) {
    test_support::TempDir scratch;
    test_support::write_file(scratch / "take.wav", "the earlier file");
    test_support::RunOptions options;
    options.extra_env = {std::string(kWavChildVariable) + "=" + scratch.path().string()};
    const auto killed = test_support::killed_at_first_rename({test_support::this_program()}, options);
    // A process ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    // Another status would mean the child was not stopped at its rename.
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(test_support::read_file(scratch / "take.wav"), "the earlier file");
    // The target and the abandoned temporary file. This has to hold before going on, because
    // without a leftover the cleanup below would have nothing to remove.
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()),
                            std::filesystem::directory_iterator()),
              2);

    // Run in this process, not in a child, so the leftover being removed belongs to a different
    // process.
    ASSERT_TRUE(write_pcm_wav(scratch / "take.wav", std::vector<float>(480, 0.5f), 1));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"take.wav"});
}

// Any name the folder can hold is written, up to NAME_MAX bytes: the
// temporary's own name is cut to fit.
TEST_F(WavWrite, ATargetNameOfTheLongestLengthIsWritten) {
    // At `NAME_MAX` the target's name already fills the limit, so a temporary name made by adding
    // to it would be too long to create. At 200 there is still some room.
    for (const std::size_t length : {std::size_t{200}, std::size_t{NAME_MAX}}) {
        SCOPED_TRACE(length);
        const auto path = dir_ / (std::string(length - 4, 'n') + ".wav");
        ASSERT_TRUE(write_pcm_wav(path, std::vector<float>(480, 0.5f), 1));
        auto audio = decode_wav(path);
        ASSERT_TRUE(audio.has_value()) << audio.error().message();
        EXPECT_EQ(audio->samples.size(), 480u);
        // Removing the target leaves the folder empty unless a temporary file stayed behind, and
        // gives the next length a clean start.
        std::filesystem::remove(path);
        EXPECT_TRUE(std::filesystem::is_empty(dir_));
    }
}

// Two threads write the quiet take and two the loud one, ten times each, so 40 writes compete for
// one name. Which one ends up last is open; the test asks only that the result is one of them in
// full.
TEST_F(WavWrite, ConcurrentWritersOfOneTargetLeaveOneWholeFile) {
    const auto path = dir_ / "shared.wav";
    const std::vector<float> quiet(96000, 0.25f);
    const std::vector<float> loud(96000, -0.75f);
    std::vector<std::thread> writers;
    // Atomic because the four threads may count failures at the same time.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                if (!write_pcm_wav(path, t % 2 == 0 ? quiet : loud, 1)) {
                    ++failures;
                }
            }
        });
    }
    // The threads hold references to local variables, and the checks below need the final file, so
    // every writer has to finish first.
    for (auto& w : writers) {
        w.join();
    }
    EXPECT_EQ(failures.load(), 0);
    auto audio = decode_wav(path);
    ASSERT_TRUE(audio.has_value()) << audio.error().message();
    ASSERT_EQ(audio->samples.size(), 96000u);
    const float first = audio->samples.front();
    // The two possible values after a trip through 16 bits: 0.25 * 32767 = 8191.75 is stored as
    // 8192, and -0.75 * 32767 = -24575.25 as -24575. Reading divides by 32768.
    EXPECT_TRUE(first == 8192.0f / 32768 || first == -24575.0f / 32768) << first;
    // A file mixed from two writers would contain both values, so comparing with the first sample
    // reveals it.
    for (float s : audio->samples) {
        ASSERT_EQ(s, first);
    }
    // Only the target is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace project_store
