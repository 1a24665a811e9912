// Files for tests of how code reads and writes them: a huge sparse file that
// takes no disk, a file-size limit that fails every write past it as a full
// disk would, and the flushes and renames a program makes, in order, as
// strace sees them.
#pragma once

#include "test_support/process.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace test_support {

// A file of `size` zero bytes (no line break anywhere) that holds no disk
// blocks; a test failure when it cannot be made.
void make_sparse_file(const std::filesystem::path& path, std::uint64_t size);

// A named pipe at `path` fed on a thread of its own: `next_block()` is
// written again and again until `max_bytes` have gone or the reader closes
// its end (EPIPE, not SIGPIPE). A reader that stops early shows in
// bytes_written(), read once the feeder has ended (the destructor waits).
class PipeFeeder {
public:
    PipeFeeder(const std::filesystem::path& path, std::function<std::string()> next_block,
               std::uint64_t max_bytes);
    ~PipeFeeder();
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    // Ends the feeder (a reader that never came, or stopped early, no longer
    // holds it up), then the bytes it wrote.
    std::uint64_t bytes_written();

private:
    std::filesystem::path path_;
    std::thread thread_;
    std::uint64_t written_ = 0;
    std::atomic<bool> ended_ = false;
};

// Writes beyond `bytes` fail with EFBIG (SIGXFSZ ignored) in this process
// and the children it starts while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_signal_)(int) = nullptr;
};

// The calls that decide what survives a power loss, in the order `argv`
// made them (its threads and children included), each reduced to its name:
// "fsync", "fdatasync", "rename" (any of the rename calls) and "unlink" (or
// unlinkat). Runs `argv` under strace, which must be installed; `result`
// gets the program's own outcome.
std::vector<std::string> flush_and_rename_calls(const std::vector<std::string>& argv,
                                                const RunOptions& options, RunResult& result);

} // namespace test_support
