// Running real programs from tests: an argument vector (never a shell), the
// environment plus a few overrides, optional standard input, and standard
// output and error captured whole.
#pragma once

#include "base/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace test_support {

struct RunOptions {
    std::string input{};                  // written to the child's standard input, then closed
    std::vector<std::string> extra_env{}; // "NAME=value", replacing an inherited NAME
    std::string working_dir{};            // empty: the test's own
    // A child still running after this long is killed (SIGKILL) and the
    // result says so; none: it may run as long as it likes.
    std::optional<std::chrono::milliseconds> time_limit{};
    // The child's memory held to about this many bytes, as on a machine
    // that has no more: its address space (prlimit --as), or, in a build
    // with AddressSanitizer, which reserves terabytes of address space of its
    // own, the sanitizer's limits on one allocation and on resident memory.
    // A child that goes past it fails (std::bad_alloc, or the sanitizer's
    // report) instead of taking the test machine's memory.
    std::optional<std::uint64_t> memory_limit{};
};

struct RunResult {
    int status = -1;        // exit status; 128 + signal when killed; -1 when it could not start
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
    bool timed_out = false; // killed at the time limit; `err` ends with a line naming the program
};

// The environment with `extra` ("NAME=value") replacing inherited values.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

// Runs `argv` (argv[0] looked up on PATH) to completion, or until the
// options' time limit.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// True when `name` is an executable file on PATH (or a path to one).
bool on_path(const std::string& name);

// The path of the running test program, for tests that start it again as a
// child to run one scenario in a fresh process.
std::string this_program();

// This test program started again with `variable` set to `value`, which it
// reads as it starts, before any test runs, to play one scenario in a fresh
// process; its streams are inherited. A test failure when it cannot start.
base::ChildProcess start_this_program(std::string_view variable, std::string_view value);

// Whether the child, waited for, ended by `signal`; the failure says how it
// ended instead.
testing::AssertionResult ended_by(const std::expected<base::ExitStatus, base::IoError>& status, int signal);

// The signals that end a program as a user, a terminal or a session would.
struct NamedSignal {
    int number;
    const char* name;
};
inline constexpr NamedSignal kTerminationSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// The other signals whose default action ends a program and that it can
// catch, but those a fault raises and the real-time ones: a program ends by
// them as cleanly as by the three above.
inline constexpr NamedSignal kOtherEndingSignals[] = {
    {SIGQUIT, "SIGQUIT"},     {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
    {SIGPIPE, "SIGPIPE"},     {SIGPOLL, "SIGPOLL"}, {SIGPWR, "SIGPWR"},   {SIGSTKFLT, "SIGSTKFLT"}};

// A child with piped standard input and output, for conversations. Standard
// error is inherited so that the child's complaints show in the test log.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return process_.pid() > 0; }
    pid_t pid() const { return process_.pid(); }
    int stdin_fd() const { return stdin_fd_; }
    int stdout_fd() const { return stdout_fd_; }

    // Hands over our end of a stream; the caller closes it.
    int release_stdin();
    int release_stdout();
    void close_stdin();

    // Writes all of `bytes` to the child's standard input; false on failure.
    bool write_stdin(std::string_view bytes);

    // Everything the child writes until it closes its output.
    std::string read_all_stdout();

    // Waits for the child; exit status as in RunResult.
    int wait();

private:
    base::ChildProcess process_;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
};

} // namespace test_support
