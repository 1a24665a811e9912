/*
 * Starts programs through posix_spawnp and follows each one until its exit status has been
 * collected. Spawning first prepares a pipe, a null device or nothing for each standard stream,
 * then has the child arrange its descriptors, directory and signals before the program runs. The
 * resulting object owns the process id and the parent's pipe ends, and hands both over when moved.
 * Both wait paths store the collected status, which later calls return instead of asking the
 * kernel again. The closing functions read and edit environment lists of NAME=value strings, the
 * form spawn takes.
 */
#include "base/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace base {

bool ExitStatus::exited() const {
    return WIFEXITED(raw);
}
// Meaningful only when exited() is true; signal() likewise needs signalled().
int ExitStatus::code() const {
    return WEXITSTATUS(raw);
}
bool ExitStatus::signalled() const {
    return WIFSIGNALED(raw);
}
int ExitStatus::signal() const {
    return WTERMSIG(raw);
}
// Follows the shell convention: a child ended by signal 9 gives 137, one that exited with 3 gives
// 3.
int ExitStatus::shell_code() const {
    return signalled() ? 128 + signal() : code();
}

namespace {

// The result borrows the strings' buffers, so the vector must stay alive and unchanged while the
// pointers are in use. The trailing null marks the end of the array for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// The pipe or /dev/null descriptor that becomes the child's stream `target`;
// `ours` receives the parent's end of a pipe.
struct StreamSetup {
    UniqueFd child_end;
    UniqueFd ours;
};

// Any mode other than Pipe and Null leaves both descriptors unset; spawn then adds no dup2 for
// that stream and the child keeps the parent's.
std::expected<StreamSetup, IoError> prepare(Stdio mode, bool child_reads) {
    StreamSetup setup;
    if (mode == Stdio::Pipe) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return std::unexpected(io_error_from_errno(errno));
        }
        // pipe2 puts the read end in fds[0] and the write end in fds[1], so a child that reads
        // (stdin) gets fds[0] and the parent keeps fds[1].
        setup.child_end.reset(child_reads ? fds[0] : fds[1]);
        setup.ours.reset(child_reads ? fds[1] : fds[0]);
    } else if (mode == Stdio::Null) {
        const int fd = ::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (fd < 0) {
            return std::unexpected(io_error_from_errno(errno));
        }
        setup.child_end.reset(fd);
    }
    return setup;
}

} // namespace

std::expected<ChildProcess, IoError> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                         const std::vector<std::string>& envp,
                                                         const SpawnOptions& options) {
    if (argv.empty()) {
        return std::unexpected(io_error_from_errno(ENOENT));
    }
    auto in = prepare(options.stdin_mode, true);
    if (!in) {
        return std::unexpected(in.error());
    }
    auto out = prepare(options.stdout_mode, false);
    if (!out) {
        return std::unexpected(out.error());
    }
    auto err = prepare(options.stderr_mode, false);
    if (!err) {
        return std::unexpected(err.error());
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const StreamSetup* setups[3] = {&*in, &*out, &*err};
    // File actions run in the order they are added, so these copies must precede the closing of
    // everything from 3 up, which also closes the pipe ends being copied.
    for (int target = 0; target < 3; ++target) {
        if (setups[target]->child_end) {
            // dup2 onto the standard descriptor clears its close-on-exec flag
            // (glibc does so even when the two numbers are equal).
            posix_spawn_file_actions_adddup2(&actions, setups[target]->child_end.get(), target);
        }
    }
    // Nothing but the three streams reaches the child. Libraries of ours make
    // pipes without close-on-exec (libdbus, starting a session bus, forks and
    // then reads until every writer is gone): a child started meanwhile on
    // another thread would hold the write end for as long as it lives.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The directory changes in the child only, before exec, so a relative program path containing
    // a slash is resolved from working_dir.
    if (!options.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec; without this reset a parent that ignores
    // SIGPIPE would pass that on.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    // The blocked-signal mask is also inherited across exec, so the child starts with nothing
    // blocked.
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = envp;
    std::vector<char*> arg_pointers = pointers(args);
    std::vector<char*> env_pointers = pointers(env);
    pid_t pid = -1;
    // The error number is the return value, not errno.
    const int rc =
        ::posix_spawnp(&pid, arg_pointers[0], &actions, &attr, arg_pointers.data(), env_pointers.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::unexpected(io_error_from_errno(rc));
    }
    ChildProcess child;
    child.pid_ = pid;
    child.stdin_ = std::move(in->ours);
    child.stdout_ = std::move(out->ours);
    child.stderr_ = std::move(err->ours);
    return child; // the child's ends close here, leaving the child the only holder
}

// Can block: a child still running is killed and then waited for, so that it does not linger as a
// zombie.
ChildProcess::~ChildProcess() {
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    if (running()) {
        (void)kill();
        (void)wait();
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_), stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)), stderr_(std::move(other.stderr_)) {
    // The source must forget the process, or its destructor would kill the child now owned here.
    other.pid_ = -1;
    other.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The old object is destroyed at the end of this block, after the new process has been
        // taken over.
        ChildProcess old(std::move(*this)); // reaps the process held so far
        pid_ = other.pid_;
        status_ = other.status_;
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
        other.pid_ = -1;
        other.status_.reset();
    }
    return *this;
}

// Only sends the signal; the status must still be collected by a wait.
std::expected<void, IoError> ChildProcess::kill() {
    if (!running()) {
        return {};
    }
    if (::kill(pid_, SIGKILL) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return {};
}

std::expected<std::optional<ExitStatus>, IoError> ChildProcess::try_wait() {
    // Besides returning a stored status, this keeps waitpid from getting -1 or 0, which would
    // collect some other child.
    if (status_ || pid_ <= 0) {
        return status_;
    }
    int raw = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &raw, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    // Zero from WNOHANG means the child has not ended yet.
    if (got == 0) {
        return std::nullopt;
    }
    status_ = ExitStatus{raw};
    return status_;
}

std::expected<ExitStatus, IoError> ChildProcess::wait() {
    if (status_) {
        return *status_;
    }
    if (pid_ <= 0) {
        return std::unexpected(io_error_from_errno(ECHILD));
    }
    int raw = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &raw, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    status_ = ExitStatus{raw};
    return *status_;
}

std::expected<std::optional<ExitStatus>, IoError> ChildProcess::wait_until(MonotonicInstant deadline) {
    // A descriptor of the process becomes readable when it ends; without
    // one (a kernel before 5.3) the child is looked at every few
    // milliseconds.
    const UniqueFd process(pid_ > 0 && !status_ ? static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)) : -1);
    // The child is checked before the clock, so a deadline already past still gets one look.
    while (true) {
        auto ended = try_wait();
        if (!ended || *ended) {
            return ended;
        }
        // Rounding up turns 0.4 ms left into 1 ms; rounding down would give 0 and end the wait
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - MonotonicClock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // With 2500 ms left, a process descriptor allows sleeps of at most 1000 ms, cut short when
        // the child ends; without one each sleep is at most 5 ms.
        const int step = static_cast<int>(std::min<std::int64_t>(left.count(), process ? 1000 : 5));
        if (process) {
            pollfd polled{process.get(), POLLIN, 0};
            (void)::poll(&polled, 1, step);
        } else {
            ::usleep(static_cast<useconds_t>(step) * 1000);
        }
    }
}

std::vector<std::string> current_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    return env;
}

namespace {

// The '=' check keeps PATH from matching "PATHEXT=x", and the size check keeps the index in range.
bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

} // namespace

// The first match wins; "NAME=" yields an empty string, not nullopt.
std::optional<std::string> environment_value(const std::vector<std::string>& envp, std::string_view name) {
    for (const std::string& entry : envp) {
        if (names(entry, name)) {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

// Leaves exactly one entry for the name: setting A to 9 in A=1, B=2, A=3 gives A=9, B=2.
void set_environment_value(std::vector<std::string>& envp, std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    bool placed = false;
    for (auto it = envp.begin(); it != envp.end();) {
        if (!names(*it, name)) {
            ++it;
        } else if (!placed) {
            *it = entry;
            placed = true;
            ++it;
        } else {
            it = envp.erase(it);
        }
    }
    if (!placed) {
        envp.push_back(std::move(entry));
    }
}

} // namespace base
