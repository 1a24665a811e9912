// Reading raw float files back: values written by numpy come back bit for
// bit, in file order, including a file that grows past the size it had when
// it was opened (a pipe); a file longer than its limit is refused before
// more than the limit is held, whether it tells its size or not.
#include "engine/output/raw_f32.h"

#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// A limit no file of these tests comes near.
constexpr std::size_t kAnyLength = 100'000'000;

// Writes the values to argv[1] as little-endian float32 and prints their bit
// patterns, one per line.
constexpr const char* kWriteValues = R"(
import sys
import numpy as np
values = np.array([1.5, -0.0, 3.4028235e38, 1e-45, 220.0, -7.0] + [np.float32(i) / 7 for i in range(70000)],
                  dtype='<f4')
values.tofile(sys.argv[1])
print('\n'.join(str(int(b)) for b in values.view('<u4')))
)";

TEST(ReadF32Le, ValuesWrittenByNumpyComeBackBitForBit) {
    const test_support::TempDir dir("raw-f32-read");
    const auto path = dir / "values.f32";
    const auto written = test_support::run_python(kWriteValues, {path.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    std::vector<std::uint32_t> expected;
    std::size_t start = 0;
    while (start < written.out.size()) {
        const std::size_t end = written.out.find('\n', start);
        expected.push_back(static_cast<std::uint32_t>(std::stoul(written.out.substr(start, end - start))));
        start = end + 1;
    }

    const auto read = engine::output::read_f32_le(path, "F0", kAnyLength);
    ASSERT_TRUE(read) << engine::format_error_chain(read.error());
    ASSERT_EQ(read->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>((*read)[i]), expected[i]) << i;
    }
}

TEST(ReadF32Le, StreamOfUnknownLengthIsReadToItsEnd) {
    const test_support::TempDir dir("raw-f32-fifo");
    const auto path = dir / "values.pipe";
    std::vector<float> values(50'000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(i) * 0.25f;
    }
    const std::string bytes = engine::output::encode_f32_le(values);
    // Blocks of an odd size, so that values arrive split between reads.
    std::size_t at = 0;
    test_support::PipeFeeder writer(
        path,
        [&] {
            const std::string block = bytes.substr(at, 4099);
            at += block.size();
            return block;
        },
        bytes.size());
    const auto read = engine::output::read_f32_le(path, "mel-spectrogram", kAnyLength);
    writer.bytes_written();
    ASSERT_TRUE(read) << engine::format_error_chain(read.error());
    EXPECT_EQ(*read, values);
}

TEST(ReadF32Le, RefusalsNameTheFile) {
    const test_support::TempDir dir("raw-f32-bad");
    test_support::write_file(dir / "seven.bin", std::string(7, '\0'));
    test_support::write_file(dir / "nan.bin", engine::output::encode_f32_le(std::vector<float>{
                                                  1.0f, -std::numeric_limits<float>::quiet_NaN()}));
    test_support::write_file(dir / "empty.bin", "");
    const auto messages = [&](const char* name) {
        const auto read = engine::output::read_f32_le(dir / name, "F0", kAnyLength);
        return read ? std::vector<std::string>{} : read.error().messages();
    };
    const std::string at = dir.path().string() + "/";
    EXPECT_EQ(messages("seven.bin"),
              std::vector<std::string>{
                  "F0 " + at + "seven.bin has 7 bytes, not a whole number of little-endian f32 values"});
    EXPECT_EQ(messages("nan.bin"),
              std::vector<std::string>{"F0 " + at + "nan.bin contains a non-finite value"});
    EXPECT_EQ(messages("missing.bin"), (std::vector<std::string>{"read F0 " + at + "missing.bin",
                                                                 "No such file or directory (os error 2)"}));
    const auto empty = engine::output::read_f32_le(dir / "empty.bin", "F0", kAnyLength);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(ReadF32Le, FilesLongerThanTheLimitAreRefusedBeforeTheyAreHeld) {
    const test_support::TempDir dir("raw-f32-limit");
    const std::vector<float> ten(10, 0.5f);
    test_support::write_file(dir / "ten.bin", engine::output::encode_f32_le(ten));
    test_support::write_file(dir / "eleven.bin", engine::output::encode_f32_le(std::vector<float>(11, 0.5f)));
    // 20 GB that hold no disk: refused by their size, nothing read.
    test_support::make_sparse_file(dir / "sparse.bin", std::uint64_t{20} << 30);
    // A stream without end, and a pipe that goes on past the limit.
    const auto pipe = dir / "values.pipe";
    const std::string block = engine::output::encode_f32_le(std::vector<float>(1024, 220.0f));
    test_support::PipeFeeder writer(
        pipe, [&] { return block; }, std::uint64_t{1} << 30);

    const auto messages = [&](const std::filesystem::path& path, std::size_t limit) {
        const auto read = engine::output::read_f32_le(path, "F0", limit);
        return read ? std::vector<std::string>{fmt::format("{} values", read->size())}
                    : read.error().messages();
    };
    const auto refusal = [](const std::filesystem::path& path, std::size_t limit) {
        return std::vector<std::string>{
            fmt::format("F0 {} has more than {} values, longer than one hour", path.string(), limit)};
    };
    EXPECT_EQ(messages(dir / "ten.bin", 10), std::vector<std::string>{"10 values"});
    EXPECT_EQ(messages(dir / "eleven.bin", 10), refusal(dir / "eleven.bin", 10));
    EXPECT_EQ(messages(dir / "sparse.bin", 360'000), refusal(dir / "sparse.bin", 360'000));
    EXPECT_EQ(messages("/dev/zero", 360'000), refusal("/dev/zero", 360'000));
    EXPECT_EQ(messages(pipe, 360'000), refusal(pipe, 360'000));
    EXPECT_LT(writer.bytes_written(), std::uint64_t{4'000'000}); // stopped by the closed pipe
}

} // namespace
