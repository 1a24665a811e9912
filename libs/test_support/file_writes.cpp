#include "test_support/file_writes.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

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
    thread_ = std::thread([this, path, next_block = std::move(next_block), max_bytes] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr); // EPIPE instead
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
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

PipeFeeder::~PipeFeeder() {
    bytes_written();
}

std::uint64_t PipeFeeder::bytes_written() {
    // A reader that never came, or is gone: open and close the reading end
    // until the feeder has ended, so that its open returns and its next
    // write fails.
    while (thread_.joinable() && !ended_) {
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
        const std::size_t paren = line.find('(', name_start);
        if (name_start == std::string::npos || paren == std::string::npos) {
            continue;
        }
        std::string name = line.substr(name_start, paren - name_start);
        if (name.starts_with("rename")) {
            name = "rename";
        } else if (name.starts_with("unlink")) {
            name = "unlink";
        }
        calls.push_back(std::move(name));
    }
    return calls;
}

} // namespace test_support
