/*
 * Exercises the compressed log file through real files in temporary folders, reading the results
 * back with a separate zstd decompression helper. The tests cover appending to existing content,
 * symbol removal before compression, waiting for a lock held elsewhere, and the error from a
 * failed open. Writers are flushed both explicitly and by leaving their scope, since logging code
 * relies on the latter.
 */
#include "logging/compressed_log_file.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace logging {
namespace {

using test_support::TempDir;
using test_support::write_file;
using test_support::zstd_decompress;

std::uintmax_t log_size(const std::filesystem::path& path) {
    return std::filesystem::file_size(path);
}

TEST(LoggingFileTest, EachFlushAppendsOneFrameThatZstdReads) {
    TempDir dir("log-file");
    const auto path = dir.path() / "x.log.zst";
    // The decompressed result must begin with this text, so opening must not truncate, and frames
    // placed one after another must read as one stream.
    write_file(path, compress_frame("earlier\n")); // an existing file is appended to
    auto file = CompressedLogFile::open(path);
    ASSERT_TRUE(file) << file.error().message;
    {
        LogWriter writer(*file);
        writer.write("{\"a\":");
        writer.write("1}\n");
    } // dropping flushes
    LogWriter second(*file);
    second.write("\u2713 done \u2192\n");
    ASSERT_TRUE(second.flush());
    // Only the check mark and the arrow disappear; the spaces beside them stay, hence " done "
    // with both blanks.
    EXPECT_EQ(zstd_decompress(path), "earlier\n{\"a\":1}\n done \n");
}

TEST(LoggingFileTest, OnlyAnEmptyResultWritesNothing) {
    TempDir dir("log-file");
    const auto path = dir.path() / "x.log.zst";
    auto file = CompressedLogFile::open(path);
    ASSERT_TRUE(file);
    {
        LogWriter writer(*file);
        writer.write("\u2713\u2192"); // symbols only, no line break: nothing left
    }
    // Even a frame with no content takes up bytes, so size zero shows that no frame was written at
    // all.
    EXPECT_EQ(log_size(path), 0u);
    {
        LogWriter writer(*file);
        writer.write("\u2713\n"); // the line break remains: one frame
    }
    EXPECT_GT(log_size(path), 0u);
    EXPECT_EQ(zstd_decompress(path), "\n");
}

TEST(LoggingFileTest, FrameIsCompleteAtLevelThree) {
    TempDir dir("log-file");
    const std::string text(5000, 'a');
    const std::string frame = compress_frame(text);
    // 5000 equal bytes shrinking below 100 shows real compression, and the round trip below shows
    // that the frame can be read on its own.
    EXPECT_LT(frame.size(), 100u);
    write_file(dir.path() / "f.zst", frame);
    EXPECT_EQ(zstd_decompress(dir.path() / "f.zst"), text);
}

TEST(LoggingFileTest, AppendWaitsForTheAdvisoryLock) {
    TempDir dir("log-file");
    const auto path = dir.path() / "x.log.zst";
    auto file = CompressedLogFile::open(path);
    ASSERT_TRUE(file);
    // Another open file description stands in for another process.
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // A flock lock belongs to the open file description, so this second open conflicts with the
    // writer's even within one process.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::atomic<bool> done{false};
    std::thread writer_thread([&] {
        LogWriter writer(*file);
        writer.write("line\n");
        EXPECT_TRUE(writer.flush());
        done = true;
    });
    // A writer that ignored the lock would normally have finished by now, setting the flag and
    // growing the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    EXPECT_EQ(log_size(path), 0u);
    // The unlock must come before the join; the writer is waiting for this lock, so joining first
    // would never return.
    ASSERT_EQ(::flock(other, LOCK_UN), 0);
    writer_thread.join();
    ::close(other);
    EXPECT_TRUE(done);
    EXPECT_EQ(zstd_decompress(path), "line\n");
}

TEST(LoggingFileTest, OpenFailureIsTheOsError) {
    TempDir dir("log-file");
    auto file = CompressedLogFile::open(dir.path() / "missing" / "x.log.zst");
    ASSERT_FALSE(file);
    // Opening does not create parent folders, so the absent "missing" directory surfaces as
    // ENOENT.
    EXPECT_EQ(file.error().code, ENOENT);
}

} // namespace
} // namespace logging
