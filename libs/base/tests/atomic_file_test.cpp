#include "base/atomic_file.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::TempDir;

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path target = dir / "settings.ron";
    ASSERT_TRUE(base::write_file_atomically(target, "old"));
    ASSERT_TRUE(
        base::write_file_atomically(target, "new content", {.sync = false, .temp_path = std::nullopt}));
    EXPECT_EQ(read_file(target), "new content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A flushed file is written in steps of a few megabytes whose writeback
// starts at once: pieces that end inside a step, span several or are
// empty come out whole and in order.
TEST(AtomicFile, AFlushedFileOfManyStepsHoldsItsPiecesInOrder) {
    TempDir dir;
    fs::path target = dir / "model.bin";
    const auto pattern = [](std::size_t size, unsigned seed) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + seed * 7919 + i / 4093) & 0xff);
        }
        return bytes;
    };
    const std::vector<std::string> parts{
        pattern((5u << 20) + 3, 1),  pattern(1, 2),    "",
        pattern((19u << 20) - 7, 3), pattern(4096, 4), pattern((3u << 20) + 4, 5)};
    std::vector<std::string_view> pieces(parts.begin(), parts.end());
    ASSERT_TRUE(base::write_file_atomically(target, pieces));
    std::string whole;
    for (const std::string& part : parts) {
        whole += part;
    }
    const std::string written = read_file(target);
    ASSERT_EQ(written.size(), whole.size());
    EXPECT_TRUE(written == whole);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureKeepsTheOldTargetAndReportsTheOsError) {
    TempDir dir;
    fs::path target = dir / "preset.ron";
    ASSERT_TRUE(base::write_file_atomically(target, "kept"));
    // A folder in the way of the rename.
    fs::path blocked = dir / "folder";
    fs::create_directories(blocked / "inside");
    auto result = base::write_file_atomically(blocked, "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().code, 0);
    EXPECT_NE(result.error().message.find("(os error"), std::string::npos);
    EXPECT_EQ(read_file(target), "kept");
    // The failed write removed its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    auto missing = base::write_file_atomically(dir / "no" / "such" / "file", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(AtomicFile, TemporaryNamesAreUniqueAcrossThreads) {
    fs::path target = "/tmp/x/song.velmora";
    std::vector<std::thread> threads;
    std::vector<std::vector<fs::path>> names(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                names[t].push_back(base::unique_temp_path(target));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<fs::path> all;
    for (auto& list : names) {
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_EQ(all.begin()->parent_path(), "/tmp/x");
    EXPECT_TRUE(all.begin()->filename().string().starts_with(".song.velmora."));
}

TEST(AtomicFile, ConcurrentWritersOfOneTargetNeverInterleave) {
    TempDir dir;
    fs::path target = dir / "shared.txt";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string body(100000, static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) {
                ASSERT_TRUE(
                    base::write_file_atomically(target, body, {.sync = false, .temp_path = std::nullopt}));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::string content = read_file(target);
    ASSERT_EQ(content.size(), 100000u);
    EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
}

} // namespace
