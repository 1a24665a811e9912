// The "f32le+zstd" float-array codec, checked against the zstd command-line
// tool in both directions.
#include "project_store/array_codec.h"

#include "project_store/tests/byte_text.h"
#include "project_store/tests/store_fixture.h"
#include "project_store/tests/zero_frames.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace project_store {
namespace {

using test_support::read_file;
using test_support::run;
using test_support::write_file;

std::string little_endian_bytes(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
        }
    }
    return bytes;
}

using store_test::as_bytes;

std::vector<std::uint8_t> zstd_frame(const std::string& raw) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(raw.size()));
    const std::size_t n = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

void expect_bits_equal(std::span<const float> actual, std::span<const float> expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << "at " << i;
    }
}

TEST(ArrayCodec, RoundTripsEveryFiniteValueBitForBit) {
    const std::vector<float> values = {0.0f,
                                       -0.0f,
                                       1.0f,
                                       -1.5f,
                                       std::numeric_limits<float>::denorm_min(),
                                       -std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::min() / 3.0f,
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::lowest(),
                                       123.456f};
    auto payload = encode_f32_zstd(values);
    ASSERT_TRUE(payload.has_value()) << payload.error().message();
    auto decoded = decode_f32_zstd(*payload);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    expect_bits_equal(*decoded, values);
}

TEST(ArrayCodec, AnArrayLargerThanTheTrustedPartOfItsAnnouncedSizeDecodesWhole) {
    // The frame header announces 4.8 MB; the decoder trusts a header for a few
    // MB up front and grows the rest as the frame decodes.
    std::vector<float> values(1'200'000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(i % 9973) * 0.5f - 1000.0f;
    }
    auto payload = encode_f32_zstd(values);
    ASSERT_TRUE(payload.has_value()) << payload.error().message();
    ASSERT_EQ(ZSTD_getFrameContentSize(payload->data(), payload->size()), values.size() * 4);
    auto decoded = decode_f32_zstd(*payload);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    expect_bits_equal(*decoded, values);
}

TEST(ArrayCodec, EmptyArrayIsOneFrameThatDecodesToNothing) {
    auto payload = encode_f32_zstd({});
    ASSERT_TRUE(payload.has_value());
    EXPECT_FALSE(payload->empty());
    auto decoded = decode_f32_zstd(*payload);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_TRUE(decoded->empty());
}

TEST(ArrayCodec, EncodingRefusesNonFiniteValues) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        auto payload = encode_f32_zstd(std::vector<float>{1.0f, bad, 2.0f});
        ASSERT_FALSE(payload.has_value());
        EXPECT_EQ(payload.error().kind, StoreError::Kind::Invalid);
        EXPECT_EQ(payload.error().message(), "invalid project data: array contains non-finite f32");
    }
}

TEST(ArrayCodec, DecodingRefusesBadPayloads) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        std::string message; // exact, or a prefix when it ends with "*"
    };
    const std::string nan_bytes = little_endian_bytes({1.0f, std::numeric_limits<float>::quiet_NaN()});
    // Arrays the decoder fills in several steps, a value that is not finite
    // in a middle step or as the very last value.
    const auto many_with = [](std::size_t at, float value) {
        std::vector<float> values(100'000, 0.5f);
        values[at] = value;
        return zstd_frame(little_endian_bytes(values));
    };
    // Values that hardly compress, so that the decoder is handed the payload
    // in many parts, and a value that is not finite in a middle one.
    const auto noisy_with = [](std::size_t at, float value) {
        std::vector<float> values(200'000);
        std::uint32_t state = 1;
        for (float& v : values) {
            state = state * 1'664'525u + 1'013'904'223u;
            v = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
        }
        values[at] = value;
        return zstd_frame(little_endian_bytes(values));
    };
    std::vector<std::uint8_t> truncated = zstd_frame(little_endian_bytes(std::vector<float>(1000, 0.25f)));
    truncated.resize(truncated.size() - 3);
    const std::vector<Case> cases = {
        {"ten bytes", zstd_frame(std::string(10, 'x')), "decoded byte length 10 is not a multiple of four"},
        {"NaN", zstd_frame(nan_bytes), "decoded array contains non-finite f32"},
        {"infinity", zstd_frame(little_endian_bytes({std::numeric_limits<float>::infinity()})),
         "decoded array contains non-finite f32"},
        {"NaN in a middle step", many_with(70'000, std::numeric_limits<float>::quiet_NaN()),
         "decoded array contains non-finite f32"},
        {"infinity last of many", many_with(99'999, -std::numeric_limits<float>::infinity()),
         "decoded array contains non-finite f32"},
        {"NaN in a middle part of a long payload",
         noisy_with(100'000, std::numeric_limits<float>::quiet_NaN()),
         "decoded array contains non-finite f32"},
        {"truncated frame", truncated, "zstd: *"},
        {"not zstd at all", as_bytes("definitely not a zstd frame"), "zstd: *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_f32_zstd(c.payload);
        ASSERT_FALSE(decoded.has_value());
        if (c.message.ends_with('*')) {
            EXPECT_TRUE(decoded.error().starts_with(c.message.substr(0, c.message.size() - 1)))
                << decoded.error();
        } else {
            EXPECT_EQ(decoded.error(), c.message);
        }
    }
}

// A frame written by hand: a 1 KiB window, a content size of `declared`
// bytes in its header and `held` raw bytes of the value 0.5 in blocks of up
// to 1 KiB, so that the header can say anything about the content.
std::vector<std::uint8_t> frame_declaring(std::uint16_t declared, std::size_t held) {
    EXPECT_GE(declared, 256u);
    EXPECT_EQ(held % 4, 0u);
    // Magic number; a two-byte content size and no single segment; window
    // 2^10; the content size less 256.
    std::vector<std::uint8_t> frame = {0x28, 0xB5, 0x2F, 0xFD, 0x40, 0x00};
    frame.push_back(static_cast<std::uint8_t>((declared - 256) & 0xFF));
    frame.push_back(static_cast<std::uint8_t>((declared - 256) >> 8));
    std::size_t left = held;
    do {
        const std::size_t block = std::min<std::size_t>(left, 1024);
        left -= block;
        // Raw block header: the size, type 0, and whether it is the last.
        const std::uint32_t header = static_cast<std::uint32_t>(block << 3) | (left == 0 ? 1u : 0u);
        for (int b = 0; b < 3; ++b) {
            frame.push_back(static_cast<std::uint8_t>(header >> (8 * b)));
        }
        for (std::size_t i = 0; i < block / 4; ++i) {
            frame.insert(frame.end(), {0x00, 0x00, 0x00, 0x3F});
        }
    } while (left > 0);
    return frame;
}

// Frames whose header states a content size other than what they hold are
// refused. The array is allocated for the declared sizes only, so one that
// holds more must never be written past them.
TEST(ArrayCodec, FramesHoldingOtherThanTheyDeclareAreRefused) {
    const auto joined = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        std::string message; // empty when the payload decodes
    };
    const Case cases[] = {
        {"honest", frame_declaring(2048, 2048), ""},
        {"holds one value more", frame_declaring(2048, 2052),
         "frames decode past the 2048 bytes they declare"},
        {"holds twice as much", frame_declaring(1024, 2048),
         "frames decode past the 1024 bytes they declare"},
        {"holds less", frame_declaring(2048, 1024), "zstd: Data corruption detected"},
        {"an honest frame, then one holding more",
         joined(frame_declaring(1024, 1024), frame_declaring(1024, 3072)),
         "frames decode past the 2048 bytes they declare"},
        {"two frames whose lies add up", joined(frame_declaring(1024, 2048), frame_declaring(2048, 1024)),
         "zstd: Data corruption detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_f32_zstd(c.payload);
        if (c.message.empty()) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            EXPECT_EQ(*decoded, std::vector<float>(512, 0.5f));
            continue;
        }
        ASSERT_FALSE(decoded.has_value()) << decoded->size() << " values";
        EXPECT_EQ(decoded.error(), c.message);
    }
}

// Zstd bombs: a few kilobytes of frames that decode to more than any stage
// array holds are refused, before anything is allocated when the frames
// declare their size, and as soon as the limit is passed when they do not.
TEST(ArrayCodec, FramesDecodingPastTheLimitAreRefused) {
    constexpr std::size_t limit = kMaxStageArrayValues * 4;
    ASSERT_EQ(limit, 144'000'000u);
    const std::vector<std::uint8_t> half = store_test::zero_frame(limit / 2 + 4, true);
    std::vector<std::uint8_t> halves = half;
    halves.insert(halves.end(), half.begin(), half.end());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        std::string message;
    };
    const Case cases[] = {
        {"declared size one value over", store_test::zero_frame(limit + 4, true),
         "frames declare 144000004 bytes, over the 144000000-byte limit of a stage array"},
        {"two frames each under, together over", halves,
         "frames declare 144000008 bytes, over the 144000000-byte limit of a stage array"},
        {"no declared size, one value over", store_test::zero_frame(limit + 4, false),
         "frames decode past the 144000000-byte limit of a stage array"},
        {"no declared size, a gibibyte", store_test::zero_frame(std::size_t{1} << 30, false),
         "frames decode past the 144000000-byte limit of a stage array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.payload.size(), 300'000u);
        auto decoded = decode_f32_zstd(c.payload);
        EXPECT_FALSE(decoded.has_value());
        if (!decoded) {
            EXPECT_EQ(decoded.error(), c.message);
        }
    }

    // The limit itself is not over it.
    auto full = decode_f32_zstd(store_test::zero_frame(limit, true));
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->size(), kMaxStageArrayValues);
    EXPECT_EQ(std::count(full->begin(), full->end(), 0.0f),
              static_cast<std::ptrdiff_t>(kMaxStageArrayValues));
}

// An array no reader would take back is not encoded either.
TEST(ArrayCodec, EncodingRefusesArraysOverTheLimit) {
    const std::vector<float> over(kMaxStageArrayValues + 1, 0.5f);
    auto payload = encode_f32_zstd(over);
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error(),
              StoreError::invalid("array of 36000001 values is over the limit of 36000000 values a stage "
                                  "array holds"));
}

class ArrayCodecCli : public store_test::ScratchTest {};

TEST_F(ArrayCodecCli, OurPayloadDecompressesWithTheZstdToolToLittleEndianFloats) {
    std::vector<float> values(50000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::sin(static_cast<float>(i) * 0.01f) * 440.0f;
    }
    auto payload = encode_f32_zstd(values);
    ASSERT_TRUE(payload.has_value());
    write_file(dir_ / "a.zst", std::string(payload->begin(), payload->end()));

    // One frame: the tool lists exactly one, and it decodes to the raw bytes.
    ASSERT_TRUE(test_support::require_tool("zstd"));
    auto listed = run({"zstd", "-lv", (dir_ / "a.zst").string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("# Zstandard Frames: 1"), std::string::npos) << listed.out;
    EXPECT_EQ(test_support::zstd_decompress(dir_ / "a.zst"), little_endian_bytes(values));
}

TEST_F(ArrayCodecCli, ConcatenatedFramesFromTheToolDecodeInOrder) {
    const std::vector<float> first = {1.0f, 2.0f, 3.0f};
    const std::vector<float> second = {-4.0f, 0.5f};
    write_file(dir_ / "one", little_endian_bytes(first));
    write_file(dir_ / "two", little_endian_bytes(second));
    ASSERT_TRUE(test_support::require_tool("zstd"));
    for (const char* name : {"one", "two"}) {
        auto made = run({"zstd", "-q", "-3", (dir_ / name).string(), "-o", (dir_ / name).string() + ".zst"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    write_file(dir_ / "both.zst", read_file(dir_ / "one.zst") + read_file(dir_ / "two.zst"));

    auto decoded = decode_f32_zstd(as_bytes(read_file(dir_ / "both.zst")));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, (std::vector<float>{1.0f, 2.0f, 3.0f, -4.0f, 0.5f}));

    // A cut in the second frame is an error, not the first frame's values.
    std::string both = read_file(dir_ / "both.zst");
    both.pop_back();
    auto cut = decode_f32_zstd(as_bytes(both));
    EXPECT_FALSE(cut.has_value());
}

// Frames the tool writes from a pipe carry no content size, so their header
// names the window the decoder must hold. Up to 8 MiB (every level through 19)
// they decode; a larger window is refused before it is allocated.
TEST_F(ArrayCodecCli, FramesAskingForMoreThanAnEightMebibyteWindowAreRefused) {
    const std::vector<float> values = {0.25f, -3.0f, 1e-3f, 7.5f};
    ASSERT_TRUE(test_support::require_tool("zstd"));
    struct Case {
        int window_log;
        bool decodes;
    };
    for (const Case c : {Case{21, true}, Case{23, true}, Case{24, false}, Case{27, false}}) {
        SCOPED_TRACE(c.window_log);
        auto made = run({"zstd", "-q", "-3", "--zstd=wlog=" + std::to_string(c.window_log), "-c"},
                        {.input = little_endian_bytes(values)});
        ASSERT_EQ(made.status, 0) << made.err;
        auto decoded = decode_f32_zstd(as_bytes(made.out));
        if (c.decodes) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            EXPECT_EQ(*decoded, values);
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error(), "zstd: Frame requires too much memory for decoding");
        }
    }
}

} // namespace
} // namespace project_store
