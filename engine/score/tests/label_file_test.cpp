// Label files from the command line under their limits and their time order:
// each hostile file is refused at its first offending line, with the label
// reader's own error form; the files just inside every limit are read.
#include "engine/score/label_file.h"

#include "test_support/file_writes.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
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

TEST_F(LabelFile, TimesThatGoBackOrOverlapAreRefusedAtTheirLine) {
    const std::string before_end = "label starts before the previous label ends";
    const struct {
        const char* name;
        std::string text;
        std::string outcome;
    } cases[] = {
        {"in order, with a gap", line(0, 100) + line(100, 200) + line(500, 600), "read 3 labels"},
        {"shared onset", line(0, 800'000, "k") + line(0, 800'000) + line(800'000, 1'600'000),
         "read 3 labels"},
        {"backwards", line(0, 100) + line(200, 300) + line(100, 150), at(3, before_end)},
        // A 90 s label that the next one, 0.14 s in, would cut short.
        {"overlap", line(0, 900'000'000) + line(1'400'000, 2'000'000), at(2, before_end)},
        {"overlap after a blank line", line(0, 100) + "\n" + line(50, 200), at(3, before_end)},
        {"overlap of a shared onset's longer label", line(0, 100, "k") + line(0, 50) + line(50, 200),
         at(3, before_end)},
        {"far below zero", line(-9'000'000'000'000'000'000, -8'999'999'999'999'000'000),
         at(1, "label times must lie between 0 and 36000000000 (one hour)")},
        {"a little below zero", line(-5, 0),
         at(1, "label times must lie between 0 and 36000000000 (one hour)")},
        {"past the hour", line(0, 100) + line(100, 36'000'000'001),
         at(2, "label times must lie between 0 and 36000000000 (one hour)")},
        {"the whole hour", line(0, 36'000'000'000), "read 1 labels"},
        {"shared onsets adding up past the hour", line(0, 20'000'000'000, "k") + line(0, 20'000'000'000),
         at(2, "labels last longer than one hour in total")},
        // The reader's own errors keep their place before the new checks.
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
