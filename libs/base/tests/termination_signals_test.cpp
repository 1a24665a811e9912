#include "base/termination_signals.h"

#include "base/atomic_file.h"
#include "base/child_process.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// What the child does before the signal, and how the signal stands.
enum class Scenario {
    Writing,   // three files half way and a registered file of its own
    Held,      // the signal arrives inside a hold that renames the files
    Ignored,   // the signal was ignored when the handlers were installed
    TakenBack, // given back to the default action, then taken back
    Foreign    // the signal had a handler of someone else's then
};

void ignore_signal(int) {}

// Started again as a child with this variable set to "{scenario} {signal}
// {folder}", the test program installs the handlers, starts writing "a",
// "b" and "c" in the folder, sends itself the signal, and finishes the files
// if it is still running.
constexpr const char* kChildVariable = "VELMORA_TERMINATION_TEST_CHILD";

[[noreturn]] void run_child(Scenario scenario, int signal, const fs::path& dir) {
    // Whatever the test's parent ignored.
    std::signal(signal, scenario == Scenario::Ignored   ? SIG_IGN
                        : scenario == Scenario::Foreign ? ignore_signal
                                                        : SIG_DFL);
    base::end_cleanly_on_termination_signals();
    if (scenario == Scenario::TakenBack) {
        base::give_termination_signals_back({signal});
        base::end_cleanly_on_termination_signals();
    }
    std::vector<base::AtomicFile> files;
    for (const char* name : {"a", "b", "c"}) {
        auto file = base::AtomicFile::create(dir / name);
        if (!file || !file->write("new ") || !file->write(name)) {
            std::_Exit(3);
        }
        files.push_back(std::move(*file));
    }
    write_file(dir / "staged.part", "staged");
    base::TemporaryRegistration staged(dir / "staged.part");
    bool committed = false;
    if (scenario == Scenario::Held) {
        const base::TerminationHold hold;
        std::raise(signal);
        committed = base::commit_all(files).has_value();
        staged.release();
        fs::rename(dir / "staged.part", dir / "staged");
    } else {
        std::raise(signal);
        committed = base::commit_all(files).has_value();
    }
    std::fflush(nullptr);
    std::_Exit(committed ? 0 : 4);
}

const bool kChildRan = [] {
    const char* value = std::getenv(kChildVariable);
    if (value == nullptr || *value == '\0') {
        return false;
    }
    std::istringstream words(value);
    int scenario = 0;
    int signal = 0;
    std::string dir;
    words >> scenario >> signal >> dir;
    run_child(static_cast<Scenario>(scenario), signal, dir);
}();

std::expected<base::ExitStatus, base::IoError> run_scenario(Scenario scenario, int signal,
                                                            const fs::path& dir) {
    base::ChildProcess child =
        test_support::start_this_program(kChildVariable, std::to_string(static_cast<int>(scenario)) + " " +
                                                             std::to_string(signal) + " " + dir.string());
    return child.wait();
}

// Every signal the handler takes: the three that end a program as a user,
// a terminal or a session would, and the others that end it by default.
std::vector<test_support::NamedSignal> ending_signals() {
    std::vector<test_support::NamedSignal> all(std::begin(test_support::kTerminationSignals),
                                               std::end(test_support::kTerminationSignals));
    all.insert(all.end(), std::begin(test_support::kOtherEndingSignals),
               std::end(test_support::kOtherEndingSignals));
    return all;
}

std::set<std::string> folder_names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A signal while files are being written removes their temporary files and
// the registered one, leaves the targets as they were, and ends the process
// by that signal; so it does after the handlers were given back and taken
// back again. So do SIGQUIT, SIGUSR1, SIGALRM and every other signal that
// ends a program by default.
TEST(TerminationSignals, ASignalWhileWritingRemovesTheTemporaryFilesAndEndsByIt) {
    for (const auto& [signal, name] : ending_signals()) {
        for (const Scenario scenario : {Scenario::Writing, Scenario::TakenBack}) {
            TempDir dir;
            write_file(dir / "a", "old a");
            write_file(dir / "b", "old b");
            ASSERT_TRUE(test_support::ended_by(run_scenario(scenario, signal, dir.path()), signal)) << name;
            EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"a", "b"})) << name;
            EXPECT_EQ(read_file(dir / "a"), "old a") << name;
            EXPECT_EQ(read_file(dir / "b"), "old b") << name;
        }
    }
}

// A signal that arrives inside a hold waits for its end: the renames are
// all done, and then the process ends by the signal, with nothing left
// behind.
TEST(TerminationSignals, ASignalInsideAHoldEndsTheProcessWhenTheHoldEnds) {
    for (const auto& [signal, name] : ending_signals()) {
        TempDir dir;
        write_file(dir / "a", "old a");
        ASSERT_TRUE(test_support::ended_by(run_scenario(Scenario::Held, signal, dir.path()), signal)) << name;
        EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"a", "b", "c", "staged"})) << name;
        EXPECT_EQ(read_file(dir / "a"), "new a") << name;
        EXPECT_EQ(read_file(dir / "c"), "new c") << name;
    }
}

// A signal the process was started to ignore (nohup's SIGHUP) stays
// ignored, and one that had a handler of someone else's (a profiler's
// SIGPROF) keeps it: the files are finished.
TEST(TerminationSignals, AnIgnoredOrForeignHandledSignalIsLeftAlone) {
    for (const auto& [signal, name] : ending_signals()) {
        for (const Scenario scenario : {Scenario::Ignored, Scenario::Foreign}) {
            TempDir dir;
            const auto status = run_scenario(scenario, signal, dir.path());
            ASSERT_TRUE(status && status->exited()) << name;
            EXPECT_EQ(status->code(), 0) << name;
            EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"a", "b", "c", "staged.part"}))
                << name;
            EXPECT_EQ(read_file(dir / "b"), "new b") << name;
        }
    }
}

} // namespace
