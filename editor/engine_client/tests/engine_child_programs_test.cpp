// The engine child started from programs that are not the stand-in engine:
// coreutils' true and echo, a shell script that records its arguments and
// environment, and the built quillstone itself.
#include "editor/engine_client/engine_child.h"

#include "editor/engine_client/tests/fake_engine.h"
#include "editor/engine_client/tests/studio_peer.h"
#include "engine/studio/capabilities.h"

#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace editor::engine_client {
namespace {

namespace fs = std::filesystem;
namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using namespace std::chrono_literals;

// Fixture for children started from ordinary programs. scratch_ is declared before portable_
// because portable_ is built from its path; the reverse destruction order lets the directory
// outlive the variable that names it.
class EngineChildPrograms : public ::testing::Test {
protected:
    // Several children here exit without reading their input. Writing to such a pipe raises
    // SIGPIPE, which by default would end the test process; with the signal ignored the write
    // fails with an error that the client can report.
    static void SetUpTestSuite() { testing::ignore_sigpipe(); }

    test_support::TempDir scratch_{"engine-child-programs"};
    // Points the data directory at scratch_/data, so the plug-in lookup sees the folders a test
    // puts there and not those of the user running it.
    test_support::ScopedEnv portable_{"VELMORA_PORTABLE_DIR", (scratch_.path() / "data").string()};
};

// Runs one program as the engine and returns how that went. A child that cannot be started gives
// its error unchanged, while one that starts but fails the handshake gives a Startup error; the
// tests below tell the two apart by the message prefix. The child is released on return, before
// the variable is restored.
std::expected<void, EngineError> start_and_handshake(const std::string& program, const fs::path& project) {
    test_support::ScopedEnv bin("QUILLSTONE_BIN", program);
    auto child = EngineChild::start(default_engine_executable(), project, std::nullopt);
    if (!child) {
        return std::unexpected(child.error());
    }
    if (auto shaken = child->handshake(0); !shaken) {
        // stop_and_report ends the child, then wraps the handshake's error as a Startup error with
        // any waiting standard-error lines added.
        return std::unexpected(child->stop_and_report(shaken.error()));
    }
    return {};
}

// An empty variable still counts as present, so the lookup yields an empty path and does not fall
// back to PATH. The failure then comes from starting the process (error 2 is ENOENT), which is why
// the message has no "engine startup failed" prefix.
TEST_F(EngineChildPrograms, EmptyExecutableNameFailsToStart) {
    test_support::ScopedEnv bin("QUILLSTONE_BIN", "");
    EXPECT_EQ(default_engine_executable(), fs::path());
    auto child = EngineChild::start(default_engine_executable(), scratch_.path() / "p.velmora", std::nullopt);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().message(), "engine I/O failed: No such file or directory (os error 2)");
}

// true starts well and ends without reading or writing, so start succeeds and the handshake fails.
// Whether the write meets a closed pipe or the reader meets the end of output first depends on
// timing; both must give the same error.
TEST_F(EngineChildPrograms, TrueExitsBeforeTheHandshake) {
    auto result = start_and_handshake("true", scratch_.path() / "p.velmora");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, EngineError::Kind::Startup);
    // Only the beginning is compared, since a startup message may go on with the child's
    // standard-error text.
    EXPECT_TRUE(result.error().message().starts_with(
        "engine startup failed: engine exited before completing the request"))
        << result.error().message();
}

TEST_F(EngineChildPrograms, EchoIsReadAsAnOversizedFrame) {
    // echo prints its arguments: "--lo" is read as a frame of 757,951,599
    // bytes. When echo has already gone as the handshake is written, the
    // write finds the pipe closed instead.
    auto result = start_and_handshake("echo", scratch_.path() / "p.velmora");
    ASSERT_FALSE(result.has_value());
    const std::string text = result.error().message();
    // The frame length is the first four bytes of output, most significant first: '-', '-', 'l',
    // 'o' are 0x2D, 0x2D, 0x6C, 0x6F, and 0x2D2D6C6F is 757951599. A change to the first argument
    // on the engine's command line changes this number.
    EXPECT_TRUE(text.starts_with("engine startup failed: engine protocol failed: compact frame is 757951599 "
                                 "bytes, larger than the limit of 16777216 bytes") ||
                text.starts_with("engine startup failed: engine exited before completing the request"))
        << text;
}

// What the recording script saw: its arguments and environment.
struct Recorded {
    std::vector<std::string> args;
    std::vector<std::string> env;

    // The "=" is part of the match, so a longer name that begins with `name` is not taken for it.
    // A variable that is present but empty gives an empty string and an absent one gives nullopt;
    // the cases below depend on that difference. The first matching entry wins.
    std::optional<std::string> value(const std::string& name) const {
        for (const std::string& entry : env) {
            if (entry.starts_with(name + "=")) {
                return entry.substr(name.size() + 1);
            }
        }
        return std::nullopt;
    }
};

// The final line feed adds no empty entry: "a\nb\n" gives "a" and "b", and an empty text gives no
// lines. Empty lines in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Uses a script as the engine that writes down what it was given and ends, then compares the two
// files with what each case expects. No handshake is tried, because the script does not speak the
// protocol.
TEST_F(EngineChildPrograms, ArgumentsAndEnvironmentEdits) {
    const fs::path script = scratch_.path() / "record.sh";
    // Arguments are written one to a line, which is enough as none of them holds a line feed. The
    // environment is written with NUL after each entry (env -0), because inherited values may
    // contain line feeds.
    test_support::write_file(script, "#!/bin/sh\n"
                                     "printf '%s\\n' \"$@\" > \"$RECORD_DIR/args\"\n"
                                     "env -0 > \"$RECORD_DIR/env\"\n");
    ::chmod(script.c_str(), 0755);
    const fs::path data = scratch_.path() / "data";
    // The space in the name shows that the project path arrives as one argument and is not split
    // on the way.
    const fs::path project = scratch_.path() / "work space.velmora";
    // This file is never created: only the path has to reach the child.
    const fs::path ort = scratch_.path() / "ort" / "libonnxruntime.so";
    test_support::ScopedEnv bin("QUILLSTONE_BIN", script.string());
    test_support::ScopedEnv record_dir("RECORD_DIR", scratch_.path().string());

    enum class Plugins { Directory, LinkToDirectory, File, Missing };
    struct Case {
        const char* name;
        std::optional<std::string> log;            // VELMORA_LOG in the editor
        std::optional<std::string> plugin_dir;     // QUILLSTONE_PLUGIN_DIR in the editor
        std::optional<std::string> velmora_plugin; // VELMORA_PLUGIN_DIR in the editor
        Plugins plugins;                           // what data/plugins is
        bool runtime;                              // a runtime library given
        std::optional<std::string> want_log;
        std::optional<std::string> want_plugin_dir; // "@" stands for data/plugins
    };
    // A variable that is present but empty must behave as present. An empty VELMORA_LOG reaches
    // the child empty and is not replaced by the default, and an empty QUILLSTONE_PLUGIN_DIR keeps
    // data/plugins from being filled in although the folder exists. VELMORA_PLUGIN_DIR set to
    // /elsewhere also holds it back, leaving QUILLSTONE_PLUGIN_DIR absent.
    const Case cases[] = {
        {"defaults", std::nullopt, std::nullopt, std::nullopt, Plugins::Directory, true,
         "quillstone=debug,onnxruntime=warn", "@"},
        {"empty log filter passes", "", std::nullopt, std::nullopt, Plugins::Missing, false, "",
         std::nullopt},
        {"own log filter passes", "trace", std::nullopt, std::nullopt, Plugins::Missing, false, "trace",
         std::nullopt},
        {"plug-ins through a link", std::nullopt, std::nullopt, std::nullopt, Plugins::LinkToDirectory, false,
         "quillstone=debug,onnxruntime=warn", "@"},
        {"plug-ins a regular file", std::nullopt, std::nullopt, std::nullopt, Plugins::File, false,
         "quillstone=debug,onnxruntime=warn", std::nullopt},
        {"editor's plug-in variable", std::nullopt, std::nullopt, "/elsewhere", Plugins::Directory, false,
         "quillstone=debug,onnxruntime=warn", std::nullopt},
        {"engine's plug-in variable, empty", std::nullopt, "", std::nullopt, Plugins::Directory, false,
         "quillstone=debug,onnxruntime=warn", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the plug-in entry of the case before. remove_all deletes a symbolic link itself
        // and not what it points to, so real-plugins is left alone.
        fs::remove_all(data);
        fs::create_directories(data);
        switch (c.plugins) {
        case Plugins::Directory:
            fs::create_directories(data / "plugins");
            break;
        case Plugins::LinkToDirectory:
            fs::create_directories(scratch_.path() / "real-plugins");
            fs::create_directory_symlink(scratch_.path() / "real-plugins", data / "plugins");
            break;
        case Plugins::File:
            test_support::write_file(data / "plugins", "not a folder");
            break;
        case Plugins::Missing:
            break;
        }
        // A nullopt takes the variable out of the environment, so a value set where the tests are
        // run cannot alter a case that expects the default.
        test_support::ScopedEnv log("VELMORA_LOG", c.log);
        test_support::ScopedEnv plugin_dir("QUILLSTONE_PLUGIN_DIR", c.plugin_dir);
        test_support::ScopedEnv velmora_plugin("VELMORA_PLUGIN_DIR", c.velmora_plugin);
        // Starts from "0" so that the "1" expected below proves the entry was overwritten and not
        // merely inherited.
        test_support::ScopedEnv no_color("NO_COLOR", "0");
        test_support::ScopedEnv ort_lib("QUILLSTONE_ORT_LIB", std::nullopt);
        {
            // The inner scope matters: the record files are not deleted between cases, so reading
            // them while the script still ran could find the previous case's contents.
            auto child = EngineChild::start(default_engine_executable(), project,
                                            c.runtime ? std::optional<fs::path>(ort) : std::nullopt);
            ASSERT_TRUE(child.has_value()) << child.error().message();
        } // released: the script has ended and been reaped
        Recorded seen;
        seen.args = lines_of(test_support::read_file(scratch_.path() / "args"));
        std::string env = test_support::read_file(scratch_.path() / "env");
        // Cuts at each NUL: for "A=1\0B=2\0" the entries start at 0 and 4, and the search from 8
        // finds nothing and ends the loop.
        for (std::size_t at = 0, end; (end = env.find('\0', at)) != std::string::npos; at = end + 1) {
            seen.env.push_back(env.substr(at, end - at));
        }
        // "$@" leaves out the program itself, so these are the six entries after the executable in
        // engine_arguments.
        EXPECT_EQ(seen.args, (std::vector<std::string>{"--log-format", "json", "studio", "--stdio",
                                                       "--project", project.string()}));
        EXPECT_EQ(seen.value("NO_COLOR"), "1");
        EXPECT_EQ(seen.value("VELMORA_LOG"), c.want_log);
        EXPECT_EQ(seen.value("QUILLSTONE_ORT_LIB"),
                  c.runtime ? std::optional<std::string>(ort.string()) : std::nullopt);
        // For a linked folder the expected value is still data/plugins: the link is followed to
        // see that it is a directory, but its own path is handed on.
        const std::optional<std::string> want_plugin_dir =
            c.want_plugin_dir == "@" ? std::optional<std::string>((data / "plugins").string())
                                     : c.want_plugin_dir;
        EXPECT_EQ(seen.value("QUILLSTONE_PLUGIN_DIR"), want_plugin_dir);
        EXPECT_EQ(seen.value("VELMORA_PLUGIN_DIR"), c.velmora_plugin);
        EXPECT_EQ(seen.value("RECORD_DIR"), scratch_.path().string()); // the rest is inherited
    }
}

// Covers the lookup with a regular file, a link to one, a folder of the same name and nothing at
// all beside the editor.
TEST(EngineExecutableLookup, Rules) {
    test_support::TempDir dir("engine-lookup");
    const fs::path file_dir = dir / "with-file";
    const fs::path link_dir = dir / "with-link";
    const fs::path folder_dir = dir / "with-folder";
    const fs::path empty_dir = dir / "empty";
    for (const fs::path& d : {file_dir, link_dir, folder_dir, empty_dir}) {
        fs::create_directories(d);
    }
    // Plain text without the executable bit is enough, since the lookup asks for a regular file
    // and not whether it can be run.
    test_support::write_file(file_dir / "quillstone", "not even executable");
    fs::create_symlink(file_dir / "quillstone", link_dir / "quillstone");
    fs::create_directories(folder_dir / "quillstone");

    // A given value wins without being checked: /opt/q is returned although a usable file lies in
    // the directory, and so is the empty value.
    EXPECT_EQ(engine_executable_for("/opt/q", file_dir), fs::path("/opt/q"));
    EXPECT_EQ(engine_executable_for("", file_dir), fs::path(""));
    EXPECT_EQ(engine_executable_for(std::nullopt, file_dir), file_dir / "quillstone");
    // The link itself is returned, not its target.
    EXPECT_EQ(engine_executable_for(std::nullopt, link_dir), link_dir / "quillstone");
    // A folder called quillstone does not count as the engine, so the bare name is left for the
    // PATH search, just as in the empty directory.
    EXPECT_EQ(engine_executable_for(std::nullopt, folder_dir), fs::path("quillstone"));
    EXPECT_EQ(engine_executable_for(std::nullopt, empty_dir), fs::path("quillstone"));

    test_support::ScopedEnv bin("QUILLSTONE_BIN", "/some/where/quillstone");
    EXPECT_EQ(default_engine_executable(), fs::path("/some/where/quillstone"));
}

// The built engine, on a fresh workspace project, with no voice model.
class EngineChildReal : public EngineChildPrograms {
protected:
    // Starts whatever QUILLSTONE_BIN names and shakes hands at revision 0, which uses up request
    // number 1. A start that failed falls through to the last return with its own error.
    std::expected<EngineChild, EngineError> start() {
        auto child = EngineChild::start(default_engine_executable(), scratch_.path() / "workspace.velmora",
                                        fs::path(VELMORA_ORT_LIBRARY));
        if (child) {
            if (auto shaken = child->handshake(0); !shaken) {
                return std::unexpected(child->stop_and_report(shaken.error()));
            }
        }
        return child;
    }

    // Held as a member so that it lasts for the whole test; a ScopedEnv inside a test body can
    // still override it.
    test_support::ScopedEnv bin_{"QUILLSTONE_BIN", testing::kBuiltQuillstone};
    test_support::ScopedEnv models_{"QUILLSTONE_MODEL_DIR", ""};
};

// Processes of ours that are zombies now.
std::vector<std::string> zombie_children() {
    // The trailing "=" signs suppress the headings, leaving lines of a number and a state. A 'Z'
    // can therefore only come from the state column, where it marks a process that ended but was
    // not waited for.
    auto ps = test_support::run({"ps", "--ppid", std::to_string(::getpid()), "-o", "pid=,stat="});
    std::vector<std::string> zombies;
    for (const std::string& line : lines_of(ps.out)) {
        if (line.find('Z') != std::string::npos) {
            zombies.push_back(line);
        }
    }
    return zombies;
}

TEST_F(EngineChildReal, HandshakeInfoAndReleaseByShutdown) {
    // The engine runs under a shell that writes its exit status once it
    // ends: a kill (2 s into the release) would end the shell first.
    const fs::path script = scratch_.path() / "status.sh";
    const fs::path status = scratch_.path() / "status";
    // The script runs the engine without exec, because the shell has to remain to write $?
    // afterwards. The engine inherits the shell's standard streams, so frames pass between it and
    // the client directly.
    test_support::write_file(script, "#!/bin/sh\n\"$ENGINE\" \"$@\"\necho $? > \"$STATUS_FILE\"\n");
    ::chmod(script.c_str(), 0755);
    test_support::ScopedEnv engine("ENGINE", testing::kBuiltQuillstone);
    test_support::ScopedEnv status_file("STATUS_FILE", status.string());
    // Overrides the fixture's bin_, so start() runs the script, which finds the real engine
    // through ENGINE.
    test_support::ScopedEnv bin("QUILLSTONE_BIN", script.string());
    {
        auto child = start();
        ASSERT_TRUE(child.has_value()) << child.error().message();
        const std::optional<EngineInfo> info = child->info();
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->version, "0.1.0-beta.3");
        std::vector<std::string> names;
        for (const auto& capability : engine::studio::capabilities()) {
            names.push_back(capability.name);
        }
        // The comparison includes the order, so the handshake must list the capabilities just as
        // the engine's own table does.
        EXPECT_EQ(info->capabilities, names);
        // A request against another revision fails in the engine; the child stays.
        const pid_t pid = child->pid();
        // Revision 5 does not match the 0 of the handshake. The refused request still uses up
        // number 2, which is why the next one is request-3.
        auto stale = child->request_streaming(
            5, request::ModelSectionsKeepAlive{}, [] { return CancelState::None; }, [](const Event&) {},
            [](const diagnostics::ParsedLogLine&) {});
        ASSERT_FALSE(stale.has_value());
        EXPECT_TRUE(stale.error().message().starts_with("engine failed (StaleRevision): "))
            << stale.error().message();
        EXPECT_EQ(child->pid(), pid);
        auto keep = child->request_streaming(
            0, request::ModelSectionsKeepAlive{}, [] { return CancelState::None; }, [](const Event&) {},
            [](const diagnostics::ParsedLogLine&) {});
        ASSERT_TRUE(keep.has_value()) << keep.error().message();
        EXPECT_EQ(keep->back().request_id, "request-3");
    }
    // It stopped on Shutdown, with success, before any kill.
    EXPECT_EQ(test_support::read_file(status), "0\n");
    EXPECT_EQ(zombie_children(), std::vector<std::string>{});
}

TEST_F(EngineChildReal, FrozenAndKilledChildAnswersThroughItsSuccessor) {
    auto child = start();
    ASSERT_TRUE(child.has_value()) << child.error().message();
    const pid_t frozen = child->pid();
    // A stopped process keeps its pipes open, so the request can be written but gets no answer,
    // and the client sees neither an end of output nor an error.
    ASSERT_EQ(::kill(frozen, SIGSTOP), 0);
    int checks = 0;
    std::vector<std::string> logged;
    auto keep = child->request_streaming(
        0, request::ModelSectionsKeepAlive{},
        [&] {
            // The cancel check doubles as a hook into the wait. By its fourth call the request is
            // meant to be under way; SIGKILL also ends a stopped process, so the client then sees
            // its child exit and starts another.
            if (++checks == 4) { // the request waits on a frozen child: kill it
                ::kill(frozen, SIGKILL);
            }
            return CancelState::None;
        },
        [](const Event&) {}, [&](const diagnostics::ParsedLogLine& l) { logged.push_back(l.text); });
    ASSERT_TRUE(keep.has_value()) << keep.error().message();
    EXPECT_NE(child->pid(), frozen);
    // Handshake 1, the lost request 2, the successor's handshake 3, the resend 4.
    EXPECT_EQ(keep->back().request_id, "request-4");
    EXPECT_EQ(keep->back().job_id, "job-4");
    EXPECT_TRUE(std::holds_alternative<event::Completed>(keep->back().kind));
    ASSERT_TRUE(child->info().has_value());
    // Signal 0 only asks whether the process exists. It would succeed on a zombie, so -1 shows
    // that the old child was also waited for.
    EXPECT_EQ(::kill(frozen, 0), -1); // the old child was reaped
}

// A stopped child cannot read Shutdown, so the release has to wait out its 2 s limit and then
// kill. The test fails if the release waits without end or leaves a zombie behind.
TEST_F(EngineChildReal, FrozenChildIsKilledTwoSecondsIntoRelease) {
    pid_t frozen = -1;
    auto begun = std::chrono::steady_clock::now();
    {
        auto child = start();
        ASSERT_TRUE(child.has_value()) << child.error().message();
        frozen = child->pid();
        ASSERT_EQ(::kill(frozen, SIGSTOP), 0);
        // Taken again after the handshake, so the lower bound below measures the release and not
        // the engine's start.
        begun = std::chrono::steady_clock::now();
    }
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 60s); // a failure bound only: the kill comes at 2 s
    EXPECT_EQ(::kill(frozen, 0), -1);
    EXPECT_EQ(zombie_children(), std::vector<std::string>{});
}

} // namespace
} // namespace editor::engine_client
