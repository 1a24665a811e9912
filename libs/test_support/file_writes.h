// Files for tests of how code reads and writes them: a huge sparse file that
// takes no disk, a file-size limit that fails every write past it as a full
// disk would, a descriptor table with no room left, nodes that are no
// regular file, a watch for the files a program makes in a folder, and the
// flushes and renames a program makes, in order, as strace sees them.
#pragma once

#include "test_support/process.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// While the object lives, every descriptor this process may have is in use:
// the next open, dup or socket fails with EMFILE. The limit is lowered for
// that, and put back with the descriptors closed when the object goes.
class DescriptorTableFull {
public:
    DescriptorTableFull();
    ~DescriptorTableFull();
    DescriptorTableFull(const DescriptorTableFull&) = delete;
    DescriptorTableFull& operator=(const DescriptorTableFull&) = delete;

private:
    rlimit old_{};
    std::vector<int> taken_;
};

// Nodes that are no regular file, for writers that must refuse them. Nothing
// is ever written through one: the device is a character device of its own
// with the numbers of /dev/null, made by mknod where the test may (as root),
// else a link to /dev/null itself.
enum class SpecialNode { Fifo, Device, Socket, LinkToFifo };
inline constexpr SpecialNode kSpecialNodes[] = {SpecialNode::Fifo, SpecialNode::Device, SpecialNode::Socket,
                                                SpecialNode::LinkToFifo};

// "FIFO", "device", "socket", "link to a FIFO".
std::string_view special_node_name(SpecialNode kind);

// Makes the node at `path` (a link's FIFO beside it, named "{path}.fifo");
// a test failure when it cannot.
void make_special_node(const std::filesystem::path& path, SpecialNode kind);

// What is at `path`: the entry's type and inode, and where it is a link, the
// type, device numbers and inode of what it names. Equal before and after,
// the node was left alone.
std::string node_identity(const std::filesystem::path& path);

// Watches `folder` (inotify) for entries made in it or renamed into it.
class FolderWatch {
public:
    explicit FolderWatch(const std::filesystem::path& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Waits until an entry whose name passes `wanted` appears (one there
    // already counts) and returns its name; nothing after `limit`.
    std::optional<std::string> wait_for(const std::function<bool(std::string_view)>& wanted,
                                        std::chrono::milliseconds limit);

private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

// Sends `signal` to `child` as soon as an entry whose name passes `wanted`
// appears in the folder `watch` watches (within `limit`), and waits for the
// child: whether it ended by that signal.
testing::AssertionResult signal_on_entry(FolderWatch& watch,
                                         const std::function<bool(std::string_view)>& wanted,
                                         std::chrono::milliseconds limit, base::ChildProcess& child,
                                         int signal);

// The calls that decide what survives a power loss, in the order `argv`
// made them (its threads and children included), each reduced to its name:
// "fsync", "fdatasync", "rename" (any of the rename calls) and "unlink" (or
// unlinkat). Runs `argv` under strace, which must be installed; `result`
// gets the program's own outcome.
std::vector<std::string> flush_and_rename_calls(const std::vector<std::string>& argv,
                                                const RunOptions& options, RunResult& result);

// Runs `argv` under strace, which must be installed, with its first rename
// (any of the rename calls, in it or a child) refused and answered by
// SIGKILL: the program dies outright with its temporary files written and
// none of them in place, as an out-of-memory kill would leave them.
RunResult killed_at_first_rename(const std::vector<std::string>& argv, const RunOptions& options);

} // namespace test_support
