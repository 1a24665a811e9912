// Label files from the command line: their times are free as in any label
// text, and only the limits that guard memory (line length, label count, the
// labels' durations in total) refuse a file, at its first offending line,
// with the label reader's own error form; the files just inside every limit
// are read.
#include "engine/score/label_file.h"

#include "test_support/file_writes.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace {

namespace fs = std::filesystem;
using engine::score::kMaxLabelLineBytes;
using engine::score::kMaxLabels;
using engine::score::read_label_file;

// One label line of `phone` from `start` to `end`.
std::string line(std::int64_t start, std::int64_t end, std::string_view phone = "a") {
    return fmt::format("{} {} xx^xx-{}+xx=xx/A:xx/E:A4]\n", start, end, phone);
}

// `count` labels of 36 ms one after another: an hour holds 100,000 of them.
std::string labels(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const auto start = static_cast<std::int64_t>(i) * 360'000;
        text += line(start, start + 360'000);
    }
    return text;
}

class LabelFile : public testing::Test {
protected:
    fs::path write(const std::string& text) {
        const fs::path path = scratch_ / "song.lab";
        test_support::write_file(path, text);
        return path;
    }
    // The message of the refusal of `text`, or "read N labels".
    std::string outcome(const std::string& text) {
        auto read = read_label_file(write(text));
        return read ? fmt::format("read {} labels", read->size()) : read.error().message();
    }
    std::string at(int number, std::string_view message) const {
        return fmt::format("invalid label at {}:{}: {}", (scratch_ / "song.lab").string(), number, message);
    }

    test_support::TempDir scratch_{"label-file"};
};

TEST_F(LabelFile, TimesAreFreeAndOnlyTheDurationsAddUpToAtMostAnHour) {
    constexpr std::int64_t hour = 36'000'000'000;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::string over_hour = "labels last longer than one hour in total";
    const struct {
        const char* name;
        std::string text;
        std::string outcome;
    } cases[] = {
        {"in order, with a gap", line(0, 100) + line(100, 200) + line(500, 600), "read 3 labels"},
        {"shared onset", line(0, 800'000, "k") + line(0, 800'000) + line(800'000, 1'600'000),
         "read 3 labels"},
        {"a little below zero", line(-5, 0), "read 1 labels"},
        {"a consonant before the beat", line(-500'000, 600'000, "m") + line(600'000, 4'800'000),
         "read 2 labels"},
        {"far below zero, short", line(-9'000'000'000'000'000'000, -8'999'999'999'999'000'000),
         "read 1 labels"},
        {"an earlier start than the previous label's", line(0, 100) + line(200, 300) + line(100, 150),
         "read 3 labels"},
        // A 90 s label and one 0.14 s in that lies within it.
        {"overlap", line(0, 900'000'000) + line(1'400'000, 2'000'000), "read 2 labels"},
        {"17 s placed after the first hour",
         line(hour + 10'000'000, hour + 100'000'000, "pau") + line(hour + 100'000'000, hour + 180'000'000),
         "read 2 labels"},
        {"far past the hour, short", line(most - 100, most), "read 1 labels"},
        {"the whole hour", line(0, hour), "read 1 labels"},
        {"the whole hour in overlapping labels", line(0, hour / 2, "k") + line(0, hour / 2), "read 2 labels"},
        {"a tick past the hour", line(-1, hour), at(1, over_hour)},
        {"shared onsets adding up past the hour", line(0, hour / 2, "k") + line(0, hour / 2 + 1),
         at(2, over_hour)},
        // Summed naively, the second duration would overflow the total.
        {"a whole hour, then a duration near the 64-bit limit", line(0, hour) + line(0, most),
         at(2, over_hour)},
        {"a duration that 64 bits cannot hold", line(least, most),
         "arithmetic overflow while computing frame geometry duration"},
        // The reader's own errors keep their place before the new checks.
        {"no duration", line(100, 100), at(1, "label duration must be positive")},
        {"an end before the start", line(-5, -9), at(1, "label duration must be positive")},
        {"nine in one onset",
         [] {
             std::string text;
             for (int i = 0; i < 9; ++i) {
                 text += line(0, 100);
             }
             return text;
         }(),
         at(9, "a shared-onset group contains more than eight phonemes")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text), c.outcome) << c.name;
    }
}

TEST_F(LabelFile, LinesAndCountsPastTheirLimitsAreRefusedBeforeTheyAreHeld) {
    // A context that fills the line to exactly the limit, and one byte more.
    const std::string head = "0 100 xx^xx-a+xx=xx/A:xx/E:A4]";
    const std::string longest = head + std::string(kMaxLabelLineBytes - head.size(), 'x');
    EXPECT_EQ(outcome(longest + "\r\n"), "read 1 labels");
    EXPECT_EQ(outcome(line(0, 50) + "\n" + longest + "x\n"),
              at(3, fmt::format("line is longer than {} bytes", kMaxLabelLineBytes)));
    EXPECT_EQ(outcome(line(0, 50) + longest + "x"), at(2, "line is longer than 4096 bytes"));

    EXPECT_EQ(outcome(labels(kMaxLabels)), fmt::format("read {} labels", kMaxLabels));
    EXPECT_EQ(outcome("\n" + labels(kMaxLabels + 1)),
              at(100'002, "a label file holds at most 100000 labels"));

    // Ten million short labels through a pipe: refused at the first label
    // past the limit, without reading on (the writer is stopped by the
    // closed pipe long before its end).
    const fs::path pipe = scratch_ / "stream.lab";
    std::uint64_t lines_written = 0; // taken by the feeder, the last maybe unwritten
    test_support::PipeFeeder writer(
        pipe,
        [&] {
            const auto start = static_cast<std::int64_t>(lines_written++) * 10'000;
            return lines_written > 10'000'000 ? std::string() : line(start, start + 10'000);
        },
        std::numeric_limits<std::uint64_t>::max());
    auto streamed = read_label_file(pipe);
    writer.bytes_written(); // the feeder has ended
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().message(), fmt::format("invalid label at {}:100001: a label file holds at "
                                                      "most 100000 labels",
                                                      pipe.string()));
    EXPECT_LT(lines_written, std::uint64_t{200'000});

    // A gigabyte without a line break: refused as soon as the limit is passed
    // (the file is sparse, nothing of it is held).
    const fs::path huge = scratch_ / "huge.lab";
    test_support::make_sparse_file(huge, std::uint64_t{1} << 30);
    auto refused = read_label_file(huge);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              fmt::format("invalid label at {}:1: line is longer than 4096 bytes", huge.string()));
}

TEST_F(LabelFile, ReadingFailuresAndTextThatIsNotUtf8AreLabelReadErrors) {
    auto not_utf8 = read_label_file(write(line(0, 100) + "0 100 xx^xx-a+xx=xx/A:\xE9/E:A4]\n"));
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().message(),
              fmt::format("failed to read label file {}", (scratch_ / "song.lab").string()));
    ASSERT_TRUE(std::holds_alternative<const base::IoError*>(not_utf8.error().source()));
    EXPECT_EQ(std::get<const base::IoError*>(not_utf8.error().source())->message,
              "stream did not contain valid UTF-8");

    auto folder = read_label_file(scratch_.path());
    ASSERT_FALSE(folder);
    ASSERT_TRUE(std::holds_alternative<const base::IoError*>(folder.error().source()));
    EXPECT_EQ(std::get<const base::IoError*>(folder.error().source())->code, EISDIR);

    EXPECT_EQ(outcome("\n \n"),
              fmt::format("invalid label at {}: label is empty", (scratch_ / "song.lab").string()));
}

} // namespace
