/*
 * Runs small system programs through ChildProcess and checks what they receive, how they end and
 * what remains of them. The tests follow one path: spawn with an argument list and environment,
 * close or drain the pipes, then wait, poll or kill for an ExitStatus. Results are nested where a
 * call can succeed without an answer: the outer layer tells whether the call worked, the inner one
 * whether the child has ended. Several checks read /proc, so they need Linux.
 */
#include "base/child_process.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace base {
namespace {

using namespace std::chrono_literals;

const SpawnOptions kPiped{Stdio::Pipe, Stdio::Pipe, Stdio::Pipe, {}};

// Takes the descriptor over and reads to end of file, which comes once every copy of the pipe's
// write end is closed. A failed read is recorded as a test failure and gives an empty string.
std::string drain(UniqueFd fd) {
    auto text = read_all(fd.get());
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

// The signals a process ignores, from its status in /proc.
std::string ignored_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigIgn:")) {
            // Skips the seven characters of "SigIgn:"; the tab left in front of the hex digits is
            // skipped by std::stoull.
            return line.substr(7);
        }
    }
    // Not a number, so std::stoull throws on it and the calling test fails.
    return "?";
}

TEST(ChildProcess, ArgumentsEnvironmentAndStreams) {
    // With sh -c, the words after the script become $0 and $1, and printf repeats its format for
    // each. No shell expands the literal "$HOME" on the way, so it must come out as written.
    auto child = ChildProcess::spawn(
        {"sh", "-c", "printf '%s|' \"$0\" \"$1\"; env; echo oops >&2; exit 7", "a b", "$HOME"},
        {"ONLY=this", "EMPTY="}, kPiped);
    ASSERT_TRUE(child.has_value()) << child.error().message;
    child->take_stdin().reset();
    const std::string out = drain(child->take_stdout());
    const std::string err = drain(child->take_stderr());
    // Waiting comes after draining: a child blocked on a full pipe would never exit.
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited());
    EXPECT_EQ(status->code(), 7);
    // Arguments go through untouched, and the environment is exactly the one
    // given (sh adds PWD and the like of its own; nothing of ours leaks in).
    EXPECT_TRUE(out.starts_with("a b|$HOME|")) << out;
    EXPECT_NE(out.find("ONLY=this\n"), std::string::npos);
    EXPECT_NE(out.find("EMPTY=\n"), std::string::npos);
    // The printed argument gives "$HOME|" without an equals sign, so a match here could come only
    // from an inherited variable.
    EXPECT_EQ(out.find("HOME="), std::string::npos) << out;
    EXPECT_EQ(err, "oops\n");
}

TEST(ChildProcess, ProgramsThatCannotStart) {
    test_support::TempDir dir("child-process");
    const std::string plain = (dir / "plain").string();
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    // A bare name, a path to nothing and an empty name all give ENOENT; the existing script has no
    // execute bit, which gives EACCES even for root.
    const std::pair<std::string, int> cases[] = {{"", ENOENT},
                                                 {"no-such-program-anywhere", ENOENT},
                                                 {(dir / "missing").string(), ENOENT},
                                                 {plain, EACCES}};
    for (const auto& [program, code] : cases) {
        SCOPED_TRACE(program);
        auto child = ChildProcess::spawn({program}, current_environment(), kPiped);
        // The failure to start comes back from spawn itself, not later as an exit status of a
        // child.
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error().code, code);
    }
}

TEST(ChildProcess, PollKillAndReap) {
    auto child = ChildProcess::spawn({"sleep", "30"}, current_environment());
    ASSERT_TRUE(child.has_value());
    auto running = child->try_wait();
    ASSERT_TRUE(running.has_value());
    // The call worked, but the inner optional is empty because the child still sleeps.
    EXPECT_FALSE(running->has_value());
    EXPECT_TRUE(child->running());
    ASSERT_TRUE(child->kill().has_value());
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->signalled());
    EXPECT_EQ(status->signal(), SIGKILL);
    // The shell's convention of 128 plus the signal number: 128 + 9 for SIGKILL.
    EXPECT_EQ(status->shell_code(), 137);
    EXPECT_FALSE(child->running());
    EXPECT_TRUE(child->kill().has_value()); // nothing left to kill
    // The child can be reaped only once, so this status has to be the remembered one.
    EXPECT_EQ(child->try_wait().value(), status.value());

    auto quick = ChildProcess::spawn({"true"}, current_environment());
    ASSERT_TRUE(quick.has_value());
    std::optional<ExitStatus> ended;
    // Polls for about five seconds at least before giving up, pausing 10 ms after each try.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = quick->try_wait().value();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->shell_code(), 0);
}

// A wait with a deadline reaps a child that ends in time and leaves one
// that does not running, for its owner to kill.
TEST(ChildProcess, WaitUntilADeadline) {
    auto quick = ChildProcess::spawn({"sh", "-c", "exit 3"}, current_environment());
    ASSERT_TRUE(quick.has_value());
    const auto ended = quick->wait_until(MonotonicClock::now() + 30s);
    ASSERT_TRUE(ended.has_value());
    ASSERT_TRUE(ended->has_value());
    EXPECT_EQ((*ended)->shell_code(), 3);
    EXPECT_FALSE(quick->running());
    EXPECT_EQ(quick->wait_until(MonotonicClock::now()).value(), *ended); // reaped once, remembered

    auto slow = ChildProcess::spawn({"sleep", "30"}, current_environment());
    ASSERT_TRUE(slow.has_value());
    const auto start = MonotonicClock::now();
    const auto waited = slow->wait_until(start + 200ms);
    ASSERT_TRUE(waited.has_value());
    EXPECT_FALSE(waited->has_value());
    EXPECT_GE(MonotonicClock::now() - start, 200ms);
    // Far below the child's 30 seconds, so it was the deadline that ended the wait and not the
    // child's exit.
    EXPECT_LT(MonotonicClock::now() - start, 20s);
    EXPECT_TRUE(slow->running());
    ASSERT_TRUE(slow->kill().has_value());
    const auto killed = slow->wait_until(MonotonicClock::now() + 30s);
    ASSERT_TRUE(killed.has_value() && killed->has_value());
    EXPECT_EQ((*killed)->signal(), SIGKILL);
}

TEST(ChildProcess, DroppingAChildKillsAndReapsIt) {
    pid_t pid = -1;
    {
        auto child = ChildProcess::spawn({"sleep", "30"}, current_environment());
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        ChildProcess moved = std::move(*child);
        // The moved-from object no longer has a child; the one that took it over kills and reaps
        // it at the end of the block.
        EXPECT_FALSE(child->running());
        EXPECT_EQ(moved.pid(), pid);
    }
    // Signal 0 delivers nothing and only checks that the process exists. A zombie would still be
    // found, so ESRCH shows that the child was reaped as well as killed.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH); // no zombie either
}

TEST(ChildProcess, PipeEndsDoNotLeakIntoOtherChildren) {
    // `cat` ends when its input closes; a second child started meanwhile must
    // not hold a copy of the first one's input pipe.
    auto cat = ChildProcess::spawn({"cat"}, current_environment(), kPiped);
    ASSERT_TRUE(cat.has_value());
    auto other = ChildProcess::spawn({"sleep", "30"}, current_environment(), kPiped);
    ASSERT_TRUE(other.has_value());
    cat->take_stdin().reset();
    // If the second child held a copy of the input pipe's write end, cat would see no end of input
    // and this read would block until that child exited.
    EXPECT_EQ(drain(cat->take_stdout()), "");
    std::optional<ExitStatus> ended;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = cat->try_wait().value();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->shell_code(), 0);
    // Shows that cat ended while the other child was alive; a leaked pipe end could otherwise go
    // unnoticed once the 30 seconds were over.
    EXPECT_TRUE(other->running());
}

TEST(ChildProcess, ChildrenGetOnlyTheirStreams) {
    // A descriptor without close-on-exec, as a library may hold one while a
    // child starts on another thread: the child must not inherit it.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, 0), 0);
    const UniqueFd read_end(fds[0]);
    const UniqueFd write_end(fds[1]);
    // The exec makes ls replace the shell, so the descriptors listed are those the spawned process
    // itself was given.
    auto child = ChildProcess::spawn({"sh", "-c", "exec ls /proc/self/fd"}, current_environment(), kPiped);
    ASSERT_TRUE(child.has_value()) << child.error().message;
    child->take_stdin().reset();
    const std::string listed = drain(child->take_stdout());
    ASSERT_EQ(child->wait().value().shell_code(), 0);
    // ls lists 0, 1, 2 and the descriptor it reads the folder through.
    EXPECT_EQ(listed, "0\n1\n2\n3\n");
}

TEST(ChildProcess, ChildStartsWithDefaultSigpipe) {
    // An ignored signal stays ignored across exec, so the child would inherit this setting unless
    // spawn put the default back.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    auto child = ChildProcess::spawn({"sleep", "30"}, current_environment());
    // Restored before the first assertion, so that a failed spawn does not leave the signal
    // ignored for later tests.
    std::signal(SIGPIPE, old);
    ASSERT_TRUE(child.has_value());
    // Until the exec, the child is a copy of this program with its signal settings.
    const std::string comm = "/proc/" + std::to_string(child->pid()) + "/comm";
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (test_support::read_file(comm) != "sleep\n" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(test_support::read_file(comm), "sleep\n");
    const std::uint64_t mask = std::stoull(ignored_signals(child->pid()), nullptr, 16);
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so bit 12, or 0x1000, must be
    // clear.
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ChildProcess, EnvironmentEntries) {
    std::vector<std::string> env = {"A=1", "AB=2", "A=3", "EMPTY="};
    // With a name given twice, the first entry wins.
    EXPECT_EQ(environment_value(env, "A"), "1");
    EXPECT_EQ(environment_value(env, "EMPTY"), "");
    // The whole name must match: "AB=2" is no entry for "B".
    EXPECT_EQ(environment_value(env, "B"), std::nullopt);
    set_environment_value(env, "A", "x");
    // The new value takes the place of the first "A" and the later duplicate is removed; "AB",
    // which merely starts with the same letter, stays.
    EXPECT_EQ(env, (std::vector<std::string>{"A=x", "AB=2", "EMPTY="}));
    set_environment_value(env, "NEW", "");
    // An unknown name is appended, and an empty value is stored as "NEW=" instead of removing the
    // entry.
    EXPECT_EQ(env, (std::vector<std::string>{"A=x", "AB=2", "EMPTY=", "NEW="}));
}

} // namespace
} // namespace base
