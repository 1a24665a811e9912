// Child processes: started with posix_spawnp from an argument vector (never a
// shell) and an explicit environment, their standard streams piped, inherited
// or sent to /dev/null, then polled, waited for or killed.
//
// Every pipe is made with O_CLOEXEC, so our ends never leak into another
// child started at the same time by another thread: a leaked write end would
// keep that child's standard input open after we close ours. The child starts
// with the default action for SIGPIPE and an empty signal mask, whatever the
// parent ignores or blocks.
#pragma once

#include "base/descriptor_io.h"
#include "base/io_error.h"
#include "base/monotonic_clock.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace base {

enum class Stdio { Inherit, Pipe, Null };

struct SpawnOptions {
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    std::string working_dir{}; // empty: the parent's
};

// How a child ended, as waitpid reports it.
struct ExitStatus {
    int raw = 0;

    bool exited() const;    // ended by exit()
    int code() const;       // its exit code (exited() only)
    bool signalled() const; // ended by a signal
    int signal() const;     // that signal (signalled() only)
    // The shell's number: the exit code, or 128 + the signal.
    int shell_code() const;

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class ChildProcess {
public:
    // Starts `argv[0]` (looked up on PATH when it holds no slash) with
    // `argv` and exactly the entries of `envp` ("NAME=value") as its
    // environment. A program that cannot be started (missing, not
    // executable, an empty name) fails with the operating system's error.
    static std::expected<ChildProcess, IoError> spawn(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& envp,
                                                      const SpawnOptions& options = {});

    ChildProcess() = default;
    // Closes our pipe ends; a child not yet reaped is killed and reaped, so
    // that no zombie is left behind.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True until the child has been reaped.
    bool running() const { return pid_ > 0 && !status_; }

    // Our ends of the piped streams; an empty descriptor when that stream is
    // not piped or was taken already.
    UniqueFd take_stdin() { return std::move(stdin_); }
    UniqueFd take_stdout() { return std::move(stdout_); }
    UniqueFd take_stderr() { return std::move(stderr_); }

    // SIGKILL; nothing happens to a child already reaped.
    std::expected<void, IoError> kill();
    // The exit status when the child has ended (it is then reaped), nullopt
    // while it runs. Never blocks.
    std::expected<std::optional<ExitStatus>, IoError> try_wait();
    // Waits until the child has ended and reaps it (EINTR retried).
    std::expected<ExitStatus, IoError> wait();
    // wait, giving up at `deadline`: nullopt then, the child still running.
    std::expected<std::optional<ExitStatus>, IoError> wait_until(MonotonicInstant deadline);

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
};

// The calling process's environment, "NAME=value" in its order.
std::vector<std::string> current_environment();

// The value of `name` in `envp`, nullopt when it is absent (an empty value
// is present).
std::optional<std::string> environment_value(const std::vector<std::string>& envp, std::string_view name);

// Sets `name` to `value` in `envp`: replaces the first entry of that name in
// place and removes any later ones, or appends the entry.
void set_environment_value(std::vector<std::string>& envp, std::string_view name, std::string_view value);

} // namespace base
