// Child processes for tests, on base's child processes, with a poll loop so
// that a child writing much to both streams while reading its input never
// stalls.

#include "test_support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace test_support {

// Each entry is split at its first '=', so "A=b=c" sets A to "b=c"; an entry with no '=' sets that
// name to an empty value.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env = base::current_environment();
    for (const std::string& entry : extra) {
        const std::size_t eq = entry.find('=');
        base::set_environment_value(env, std::string_view(entry).substr(0, eq),
                                    eq == std::string::npos ? std::string_view()
                                                            : std::string_view(entry).substr(eq + 1));
    }
    return env;
}

namespace {

// `argv` and `extra` as they start a child held to `limit` bytes of memory
// (RunOptions::memory_limit).
void hold_memory(std::uint64_t limit, std::vector<std::string>& argv, std::vector<std::string>& extra) {
#if defined(__SANITIZE_ADDRESS__)
    (void)argv;
    // The entry added below replaces the whole variable, so options already set must be carried
    // into it: the inherited ones, or those of the last ASAN_OPTIONS entry in `extra`, which take
    // their place.
    std::string options;
    if (const char* inherited = std::getenv("ASAN_OPTIONS")) {
        options = inherited;
    }
    for (const std::string& entry : extra) {
        if (entry.starts_with("ASAN_OPTIONS=")) {
            options = entry.substr(std::string_view("ASAN_OPTIONS=").size());
        }
    }
    // Whole mebibytes, and at least 1, because 0 would turn the resident limit off: 314572800
    // bytes give 300, and 1000 bytes give 1 instead of 0.
    const std::string megabytes = std::to_string(std::max<std::uint64_t>(limit >> 20, 1));
    // The limits stand after the carried options because the sanitizer lets the later of two equal
    // settings win.
    extra.push_back("ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") +
                    "allocator_may_return_null=1:max_allocation_size_mb=" + megabytes +
                    ":hard_rss_limit_mb=" + megabytes);
#else
    (void)extra;
    // prlimit sets the limit on itself and then becomes the program, so the child's pid is the
    // program's own and a kill at the time limit reaches it.
    argv.insert(argv.begin(), {"prlimit", "--as=" + std::to_string(limit), "--"});
#endif
}

// Resets the descriptor to -1, so a second call does nothing and cannot close a number that has
// since been given to another file.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    if (argv.empty()) {
        ADD_FAILURE() << "run: no program given";
        return result;
    }
    base::SpawnOptions spawn_options{base::Stdio::Pipe, base::Stdio::Pipe, base::Stdio::Pipe,
                                     options.working_dir};
    // Copies, as holding the memory may put prlimit in front; messages keep naming argv[0] as the
    // caller gave it.
    std::vector<std::string> program = argv;
    std::vector<std::string> extra_env = options.extra_env;
    if (options.memory_limit) {
        hold_memory(*options.memory_limit, program, extra_env);
    }
    auto child = base::ChildProcess::spawn(program, environment_with(extra_env), spawn_options);
    if (!child) {
        result.err = "could not start " + argv[0];
        return result;
    }

    // Feed the input and drain both outputs until the child closes them.
    int in_fd = child->take_stdin().release();
    int out_fd = child->take_stdout().release();
    int err_fd = child->take_stderr().release();
    std::size_t written = 0;
    // With no input the child gets end of file at once, where an open pipe would leave a program
    // that reads its input waiting.
    if (options.input.empty()) {
        close_fd(in_fd);
    } else {
        ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    char buffer[65536];
    const auto deadline = options.time_limit ? std::chrono::steady_clock::now() + *options.time_limit
                                             : std::chrono::steady_clock::time_point::max();
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        int wait_ms = -1;
        if (options.time_limit) {
            // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would be 0 and kill the
            // child before its deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // Whatever the child left in its streams is kept; a grandchild
                // holding them open is not waited for.
                (void)child->kill();
                result.timed_out = true;
                result.err += argv[0] + " still running after " +
                              std::to_string(options.time_limit->count()) + " ms: killed\n";
                break;
            }
            // At most a minute a round, which keeps the value within poll's int; with 90 s left,
            // it waits 60 s and then works out the rest.
            wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
        }
        // poll skips negative descriptors and reports no events for them, so closed streams can
        // keep their places and the indexes stay fixed.
        pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (::poll(fds, 3, wait_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (in_fd >= 0 && fds[0].revents != 0) {
            const ssize_t n = ::write(in_fd, options.input.data() + written, options.input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            // A full pipe or an interrupted call leaves the stream open for the next round, which
            // goes on from `written`. Closing after the last byte is what tells the child its
            // input has ended.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
                close_fd(in_fd); // done, or the child stopped reading
            }
        }
        for (int i = 1; i < 3; ++i) {
            int& fd = i == 1 ? out_fd : err_fd;
            // Any event counts, not just POLLIN: after a hang-up the reads still have to fetch
            // what is left in the pipe and then meet its end.
            if (fd < 0 || fds[i].revents == 0) {
                continue;
            }
            // One read a round, made only after poll reported the stream, so it does not hold up
            // the other two.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 1 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close_fd(fd);
            }
        }
    }
    // These do nothing after a normal end. After a time-out or a failed poll they close what is
    // still open, before the wait, so a child is not left blocked on our pipes.
    close_fd(in_fd);
    close_fd(out_fd);
    close_fd(err_fd);
    auto status = child->wait();
    result.status = status ? status->shell_code() : -1;
    return result;
}

bool on_path(const std::string& name) {
    auto executable = [](const std::string& path) {
        struct stat st {};
        // The file type is checked too, because a folder one may enter also passes the X_OK test.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) {
        return executable(name);
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // For "/usr/bin:/bin" this tries "/usr/bin/name", then "/bin/name", and gives up when no
        // colon is left. Empty entries, which a shell takes as the current folder, are skipped.
        if (!dir.empty() && executable(dir + "/" + name)) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

// Asks the kernel's link instead of argv[0], which may be relative or only a name. On failure the
// path is empty and the test is marked failed.
std::string this_program() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        ADD_FAILURE() << "cannot read /proc/self/exe: " << ec.message();
    }
    return self.string();
}

// The order matters: a failed wait has no status to look at, and only a child ended by a signal
// has a signal number to compare.
testing::AssertionResult ended_by(const std::expected<base::ExitStatus, base::IoError>& status, int signal) {
    if (!status) {
        return testing::AssertionFailure() << "the wait failed: " << status.error().message;
    }
    if (!status->signalled()) {
        return testing::AssertionFailure() << "it exited with " << status->code();
    }
    if (status->signal() != signal) {
        return testing::AssertionFailure() << "it ended by signal " << status->signal();
    }
    return testing::AssertionSuccess();
}

// When the start fails the caller still gets a ChildProcess, an empty one, as ADD_FAILURE does not
// end the test.
base::ChildProcess start_this_program(std::string_view variable, std::string_view value) {
    std::vector<std::string> env = base::current_environment();
    base::set_environment_value(env, variable, value);
    auto child = base::ChildProcess::spawn({this_program()}, env);
    if (!child) {
        ADD_FAILURE() << "cannot start " << this_program() << ": " << child.error().message;
        return {};
    }
    return std::move(*child);
}

// When nothing starts, both descriptors stay -1: reading then gives "" and writing any bytes gives
// false.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    if (argv.empty()) {
        ADD_FAILURE() << "Child: no program given";
        return;
    }
    // Standard error is inherited so that the child's complaints show in the test log.
    auto child = base::ChildProcess::spawn(argv, environment_with(extra_env),
                                           {base::Stdio::Pipe, base::Stdio::Pipe, base::Stdio::Inherit, {}});
    if (!child) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << child.error().message;
        return;
    }
    // The process is moved in first and its pipe ends taken from there; from then on this object
    // closes them, unless a release method hands them over.
    process_ = std::move(*child);
    stdin_fd_ = process_.take_stdin().release();
    stdout_fd_ = process_.take_stdout().release();
}

// The streams are closed before waiting: a child reading its input sees the end of it, and one
// blocked on a full output pipe is let go.
Child::~Child() {
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    if (process_.pid() <= 0) {
        return;
    }
    // A child ends once its input closes, or a test already waited for it.
    // One still running a minute later (an editor window left open by a
    // test that stopped at a failed assertion) is killed, so the failure is
    // reported at once instead of at the test runner's timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        auto status = process_.try_wait();
        // Either the wait failed, so there is nothing left to wait for, or it holds a status and
        // the child has ended.
        if (!status || *status) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "child " << process_.pid() << " still running a minute after its streams closed: killed";
    (void)process_.kill();
    (void)process_.wait();
}

// Forgetting the descriptor keeps the destructor and close_stdin from closing it a second time
// under its new owner.
int Child::release_stdin() {
    const int fd = stdin_fd_;
    stdin_fd_ = -1;
    return fd;
}

int Child::release_stdout() {
    const int fd = stdout_fd_;
    stdout_fd_ = -1;
    return fd;
}

void Child::close_stdin() {
    close_fd(stdin_fd_);
}

// Blocks while the pipe is full, so a child that stops reading until its own output is taken can
// hold this up. After a failure part of `bytes` may already have gone; with the stream closed,
// only empty `bytes` succeed.
bool Child::write_stdin(std::string_view bytes) {
    while (!bytes.empty() && stdin_fd_ >= 0) {
        const ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
}

// Returns only at end of file or on a read error, and then with what came so far. A child that
// runs until its input ends needs close_stdin first, or both sides wait for each other.
std::string Child::read_all_stdout() {
    std::string text;
    char chunk[65536];
    while (stdout_fd_ >= 0) {
        const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// Gives -1 both for a child that never started and for a failed wait; a child ended by SIGKILL
// gives 128 + 9 = 137.
int Child::wait() {
    if (process_.pid() <= 0) {
        return -1;
    }
    auto status = process_.wait();
    return status ? status->shell_code() : -1;
}

} // namespace test_support
