#include "test_support/file_writes.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include <fcntl.h>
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
