/*
 * Creates awkward conditions for code that handles files, and observes what a program does to
 * them. The limit classes change settings of the whole process in their constructors and restore
 * them in their destructors, so a condition lasts as long as its object. FolderWatch reports new
 * entries, which signal_on_entry uses to time a signal to a child. The last two functions run a
 * command under strace, to list its calls or to kill it at a rename. Setup failures are recorded
 * through gtest without stopping the caller.
 */
#include "test_support/file_writes.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace test_support {

// ftruncate sets the length without writing data, so a huge size takes almost no disk space.
void make_sparse_file(const std::filesystem::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ADD_FAILURE() << "cannot make the sparse file " << path;
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

PipeFeeder::PipeFeeder(const std::filesystem::path& path, std::function<std::string()> next_block,
                       std::uint64_t max_bytes)
    : path_(path) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make the named pipe " << path;
        return;
    }
    // The open blocks until a reader opens the pipe, so it has to happen on a thread of its own.
    thread_ = std::thread([this, path, next_block = std::move(next_block), max_bytes] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        // The signal for a broken pipe goes to the thread that wrote, so blocking it here is
        // enough and leaves the other threads' masks alone.
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr); // EPIPE instead
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // The limit is checked between blocks, so the total can pass it: with a limit of 10 and
        // blocks of 4, the writes end at 12.
        while (fd >= 0 && written_ < max_bytes) {
            const std::string block = next_block();
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0) {
                break;
            }
            written_ += static_cast<std::uint64_t>(n);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        ended_ = true;
    });
}

// Destroying a thread that is still joinable ends the program, so the feeder is released and
// joined here even if nobody asked for the count.
PipeFeeder::~PipeFeeder() {
    bytes_written();
}

// Waits for the feeder to end and gives its final count; a repeated call finds the thread joined
// and returns the same number. The real reader must have closed its end or keep reading: while it
// holds the pipe open without reading, a blocked write cannot fail.
std::uint64_t PipeFeeder::bytes_written() {
    // A reader that never came, or is gone: open and close the reading end
    // until the feeder has ended, so that its open returns and its next
    // write fails.
    while (thread_.joinable() && !ended_) {
        // O_NONBLOCK makes this open return at once even when no writer has the pipe open.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    return written_;
}

// A write past the limit raises SIGXFSZ, which kills the process by default; with the signal
// ignored, the write fails with EFBIG instead. Only the soft limit is lowered, so the destructor
// can raise it again without privileges.
FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
}

DescriptorTableFull::DescriptorTableFull() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit limit = old_;
    // Few enough to fill at once; the descriptors open now stay usable.
    limit.rlim_cur = std::min<rlim_t>(old_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (;;) {
        // Each copy of descriptor 0 takes the lowest free number, so the loop leaves no gaps.
        // Descriptor 0 must be open, or the call fails with EBADF and the check below reports it.
        const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            break;
        }
        taken_.push_back(fd);
    }
    if (errno != EMFILE) {
        ADD_FAILURE() << "the descriptor table did not fill: " << std::strerror(errno);
    }
}

// The copies are closed first, and then the old limit returns.
DescriptorTableFull::~DescriptorTableFull() {
    for (const int fd : taken_) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &old_);
}

std::string_view special_node_name(SpecialNode kind) {
    switch (kind) {
    case SpecialNode::Fifo:
        return "FIFO";
    case SpecialNode::Device:
        return "device";
    case SpecialNode::Socket:
        return "socket";
    case SpecialNode::LinkToFifo:
        return "link to a FIFO";
    }
    return "?";
}

void make_special_node(const std::filesystem::path& path, SpecialNode kind) {
    bool made = false;
    switch (kind) {
    case SpecialNode::Fifo:
        made = ::mkfifo(path.c_str(), 0600) == 0;
        break;
    case SpecialNode::Device:
        // Making a device node needs privileges; without them the path becomes a link to
        // /dev/null.
        made = ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ||
               ::symlink("/dev/null", path.c_str()) == 0;
        break;
    case SpecialNode::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string& name = path.native();
        // The name needs room for its terminating null: where sun_path has 108 bytes, 107
        // characters fit and 108 do not.
        if (fd >= 0 && name.size() < sizeof address.sun_path) {
            std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
            // bind creates the node, which stays in the folder after the descriptor is closed.
            made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        break;
    }
    case SpecialNode::LinkToFifo: {
        // This kind leaves two entries in the folder, the link and its target with ".fifo" added,
        // which matters to a test that lists the folder.
        const std::filesystem::path fifo = path.string() + ".fifo";
        made = ::mkfifo(fifo.c_str(), 0600) == 0 && ::symlink(fifo.c_str(), path.c_str()) == 0;
        break;
    }
    }
    if (!made) {
        ADD_FAILURE() << "cannot make the " << special_node_name(kind) << " " << path << ": "
                      << std::strerror(errno);
    }
}

// Describes the node in a string that can be compared before and after an operation. The type is
// in octal, so a FIFO begins with "type 10000". For a link, the link itself comes first and then
// what it names; a dangling link has only the first part.
std::string node_identity(const std::filesystem::path& path) {
    const auto describe = [](const struct stat& info) {
        return fmt::format("type {:o} device {}:{} inode {}", info.st_mode & S_IFMT, major(info.st_rdev),
                           minor(info.st_rdev), info.st_ino);
    };
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        return "missing";
    }
    std::string identity = describe(entry);
    struct stat named {};
    if (S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &named) == 0) {
        identity += " naming " + describe(named);
    }
    return identity;
}

FolderWatch::FolderWatch(const std::filesystem::path& folder)
    : folder_(folder), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    // IN_MOVED_TO is needed beside IN_CREATE because a file renamed into the folder is not
    // reported as created.
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
    }
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Returns the first entry name that wanted accepts, or nothing once the limit has passed. The
// watch has been running since construction, so an entry made during or after the scan still
// arrives as an event.
std::optional<std::string> FolderWatch::wait_for(const std::function<bool(std::string_view)>& wanted,
                                                 std::chrono::milliseconds limit) {
    // Entries made before the watch began.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (wanted(entry.path().filename().native())) {
            return entry.path().filename().string();
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides
        // whether to go on.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && wanted(event->name)) {
                // Returning drops the remaining events of this batch; a later call finds those
                // entries by its scan if they still exist.
                return std::string(event->name);
            }
            // Events vary in length, and len includes the padding after the name: a 16-byte header
            // with len 16 moves on by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

testing::AssertionResult signal_on_entry(FolderWatch& watch,
                                         const std::function<bool(std::string_view)>& wanted,
                                         std::chrono::milliseconds limit, base::ChildProcess& child,
                                         int signal) {
    if (!child.running()) {
        return testing::AssertionFailure() << "the child is not running";
    }
    if (!watch.wait_for(wanted, limit)) {
        return testing::AssertionFailure() << "the entry did not appear";
    }
    if (::kill(child.pid(), signal) != 0) {
        return testing::AssertionFailure() << "kill: " << std::strerror(errno);
    }
    // kill also succeeds on a child that has ended but was not yet waited for, so the wait status
    // has to show that this signal ended it.
    return ended_by(child.wait(), signal);
}

// Returns the names of the traced calls in the order strace wrote them, failed calls included.
// Without strace the list is empty and result is left untouched.
std::vector<std::string> flush_and_rename_calls(const std::vector<std::string>& argv,
                                                const RunOptions& options, RunResult& result) {
    std::vector<std::string> calls;
    if (!require_tool("strace")) {
        return calls;
    }
    TempDir dir("strace");
    const std::string trace = (dir / "trace.txt").string();
    std::vector<std::string> traced = {
        "strace", "-f", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat",
        "-o",     trace};
    traced.insert(traced.end(), argv.begin(), argv.end());
    // LeakSanitizer cannot run under ptrace.
    RunOptions with_env = options;
    with_env.extra_env.push_back("ASAN_OPTIONS=detect_leaks=0");
    result = run(traced, with_env);

    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        // "1234  fsync(3) = 0": the call's name runs from after the process
        // id to the parenthesis.
        const std::size_t name_start = line.find_first_not_of("0123456789 ");
        // In the example the name starts at 6 and the parenthesis is at 11, giving the 5 letters
        // "fsync". A line like "<... fsync resumed>) = 0" has no opening parenthesis and is
        // skipped, so that call is counted once, from its unfinished line.
        const std::size_t paren = line.find('(', name_start);
        if (name_start == std::string::npos || paren == std::string::npos) {
            continue;
        }
        std::string name = line.substr(name_start, paren - name_start);
        // Which variant is called depends on the C library, so the variants are folded into one
        // name; fsync and fdatasync stay distinct.
        if (name.starts_with("rename")) {
            name = "rename";
        } else if (name.starts_with("unlink")) {
            name = "unlink";
        }
        calls.push_back(std::move(name));
    }
    return calls;
}

// Injecting an error keeps the kernel from carrying out the rename, and the KILL signal gives the
// program no chance to clean up. What stays on disk is the state just before the rename. Without
// strace the result is a default one.
RunResult killed_at_first_rename(const std::vector<std::string>& argv, const RunOptions& options) {
    if (!require_tool("strace")) {
        return {};
    }
    std::vector<std::string> traced = {"strace",
                                       "-f",
                                       "-qq",
                                       "-o",
                                       "/dev/null",
                                       "-e",
                                       "trace=rename,renameat,renameat2",
                                       "-e",
                                       "inject=rename,renameat,renameat2:error=EIO:signal=KILL:when=1"};
    traced.insert(traced.end(), argv.begin(), argv.end());
    // LeakSanitizer cannot run under ptrace.
    RunOptions with_env = options;
    with_env.extra_env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return run(traced, with_env);
}

} // namespace test_support
