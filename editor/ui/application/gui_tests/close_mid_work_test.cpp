// Closing the editor's window while its threads work, on an X server, over a
// portable data folder made ready to sing: while the preview thread reads a
// long plan back, while the engine child works on the start-up preview,
// during a bake (Ctrl+Enter) and while a language package's script runs
// without end. Each close lands at a moment the test sees from outside: a
// line the language package writes (console.log, which the editor passes to
// its standard output) as its plan is built or its endless loop begins, or
// the engine child's CPU time growing; the editor must then exit with status
// 0, leave no sanitizer report (a thread still at work while the program's
// static objects go reads freed memory) and exit soon after the close (a
// script would run on for its ten-second limit).
#include "base/sha256.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A process's or thread's "stat" line: its name and its parent, and the
// clock ticks it has run, user and system.
struct Stat {
    std::string name;
    int parent = 0;
    long ticks = 0;
};

std::optional<Stat> read_stat(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    Stat stat;
    stat.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
    if (fields.size() < 13) {
        return std::nullopt;
    }
    // From the state on: state, ppid, ..., utime (the 12th), stime (the 13th).
    stat.parent = std::stoi(fields[1]);
    stat.ticks = std::stol(fields[11]) + std::stol(fields[12]);
    return stat;
}

// The process id of a child of `pid` named `name`, if there is one.
std::optional<int> child_named(int pid, std::string_view name) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string file = entry.path().filename().string();
        if (file.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (auto stat = read_stat(entry.path() / "stat"); stat && stat->parent == pid && stat->name == name) {
            return std::stoi(file);
        }
    }
    return std::nullopt;
}

// Whether `ticks` grows by at least 5 (50 ms of CPU) within 300 ms: the
// thread or process works now.
bool working(const std::function<std::optional<long>()>& ticks) {
    const std::optional<long> before = ticks();
    std::this_thread::sleep_for(300ms);
    const std::optional<long> after = ticks();
    return before && after && *after - *before >= 5;
}

// Polls `done` every 50 ms for at most `limit`; whether it held.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Whether a line that reads `wanted` comes on `fd` within `limit`; the lines
// before it are passed over. False at the end of the stream.
bool line_comes(int fd, std::string_view wanted, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char c = 0;
        if (::read(fd, &c, 1) != 1) {
            return false;
        }
        if (c != '\n') {
            line += c;
        } else if (line == wanted) {
            return true;
        } else {
            line.clear();
        }
    }
}

// A change to a script: `code` put at the start of the line that begins
// with `line`.
struct ScriptEdit {
    std::string_view line;
    std::string code;
};

// The project's Vietnamese test language package in the portable data folder
// `root`, its script changed by `edits` in turn, and its manifest's digest
// made to match.
void add_language_package_with(const fs::path& root, const std::vector<ScriptEdit>& edits) {
    test_support::add_test_language_package(root, "lang.vi.test");
    const fs::path folder = root / "plugins" / "lang.vi.test";
    std::string entry = test_support::read_file(folder / "plugin.iife.js");
    for (const ScriptEdit& edit : edits) {
        const auto at = entry.find(edit.line);
        ASSERT_NE(at, std::string::npos) << edit.line;
        entry.insert(entry.rfind('\n', at) + 1, edit.code);
    }
    test_support::write_file(folder / "plugin.iife.js", entry);
    std::string manifest = test_support::read_file(folder / "plugin.toml");
    const auto digest = manifest.find("sha256 = \"");
    ASSERT_NE(digest, std::string::npos);
    manifest.replace(digest + 10, 64, base::hex_sha256(entry));
    test_support::write_file(folder / "plugin.toml", manifest);
}

// The line the test packages below write (console.log, on the editor's
// standard output) at the moment a close is to land, and the script
// statement that writes it.
constexpr std::string_view kMomentLine = "the close may come";
std::string moment_statement() {
    return "        console.log(\"" + std::string(kMomentLine) + "\");\n";
}

// A plan that never returns: only its script's time limit, or a stop, ends
// it. The package writes its line as the loop begins.
void add_endless_language_package(const fs::path& root) {
    add_language_package_with(root, {{"        const language = track.languageRoute[0];",
                                      moment_statement() + "        for (;;) {}\n"}});
}

// A plan of 10,000 phones, the song's own over and over: the editor spends a
// while reading it back (and then refuses its overlapping phones). The
// package writes its line once the plan is built, the last of its script's
// work: from there on the editor writes the reply out, parses it and reads
// the plan, none of which a close stops.
void add_long_plan_language_package(const fs::path& root) {
    add_language_package_with(root, {{"        phones.forEach((p, index) => {",
                                      "        for (const once = phones.slice(); phones.length < 10000;) {\n"
                                      "            phones.push(...once);\n"
                                      "        }\n"},
                                     {"        return {\n            phonePlan: {", moment_statement()}});
}

// One editor run over `root`: started, driven to its moment by `reach`
// (false when the moment never came), closed, and waited for.
struct CloseRun {
    int status = -1;
    std::chrono::milliseconds close_to_exit{0};
    std::string sanitizer_report;
};

CloseRun close_when(const fs::path& root, const std::function<bool(test_support::Child& editor)>& reach) {
    // Ready to sing: a language package in place, the test's own or the
    // project's test package.
    std::vector<std::string> env = fs::exists(root / "plugins")
                                       ? editor::ui::roll_window::ready_editor_env(root)
                                       : editor::ui::roll_window::singing_editor_env(root);
    // Sanitizer reports go to files of their own, which the run must not leave.
    const fs::path reports = root / "sanitizer";
    for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* inherited = std::getenv(variable);
        env.push_back(std::string(variable) + "=" + (inherited != nullptr ? inherited : "") +
                      ":log_path=" + reports.string());
    }
    CloseRun run;
    test_support::Child editor({test_support::velmora_program()}, env);
    // Ready before the moment, which may come as the window first shows:
    // no program start lies between the moment and the close.
    test_support::PendingClose close(editor.pid());
    EXPECT_TRUE(reach(editor)) << "the work never started";
    const auto closing = Clock::now();
    if (!close.send()) {
        ADD_FAILURE() << "no editor window to close";
        return run; // the editor is killed with its handle
    }
    run.status = editor.wait();
    run.close_to_exit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing);
    std::error_code error;
    for (const auto& file : fs::directory_iterator(root, error)) {
        if (file.path().filename().string().starts_with("sanitizer")) {
            run.sanitizer_report += test_support::read_file(file.path());
        }
    }
    return run;
}

// The editor's window once it shows the demo song's voice; 0 (a failure)
// when it does not.
unsigned long editor_window(const test_support::Child& editor) {
    const unsigned long window = editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - Soprano");
    EXPECT_NE(window, 0u) << "no editor window";
    return window;
}

// Status 0, no sanitizer report, and the exit within `limit` of the close.
void expect_clean_exit(const CloseRun& run, std::string_view moment, std::chrono::seconds limit) {
    std::cout << "close " << moment << ": exit after " << run.close_to_exit.count() << " ms\n";
    EXPECT_EQ(run.status, 0) << moment;
    EXPECT_EQ(run.sanitizer_report, "") << moment;
    EXPECT_LT(run.close_to_exit, limit) << moment;
}

// The engine child of the editor `pid` at work, as its start-up preview or a
// bake keeps it; `seen` keeps the child's process id.
bool engine_working(int pid, std::optional<int>* seen = nullptr) {
    const std::optional<int> engine = child_named(pid, "quillstone");
    if (seen != nullptr && engine) {
        *seen = engine;
    }
    return engine && working([&] {
               auto stat = read_stat(fs::path("/proc") / std::to_string(*engine) / "stat");
               return stat ? std::optional(stat->ticks) : std::nullopt;
           });
}

// The engine child seen at work is gone: the editor reaped it before its end.
void expect_reaped(const std::optional<int>& engine) {
    ASSERT_TRUE(engine);
    EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(*engine))) << "the engine child is left";
}

// `closes` runs over a folder whose language package `add` puts in place,
// each closed as the package writes its line while the preview thread works
// on the start-up plan.
void close_while_the_preview_works(int closes, void (*add)(const fs::path&), std::string_view moment,
                                   std::chrono::seconds limit) {
    for (int attempt = 0; attempt < closes; ++attempt) {
        test_support::TempDir root;
        add(root.path());
        const CloseRun run = close_when(root.path(), [](test_support::Child& editor) {
            return line_comes(editor.stdout_fd(), kMomentLine, 60s);
        });
        expect_clean_exit(run, moment, limit);
    }
}

TEST(CloseMidWork, DuringTheStartUpPreview) {
    // The preview thread reads a long plan back while the window closes; the
    // reading is no script, and the exit waits for it.
    close_while_the_preview_works(4, add_long_plan_language_package, "during the start-up preview", 15s);
}

TEST(CloseMidWork, WhileTheEngineWorksOnTheStartUpPreview) {
    test_support::TempDir root;
    std::optional<int> engine;
    const CloseRun run = close_when(root.path(), [&](test_support::Child& editor) {
        return editor_window(editor) != 0 &&
               wait_for([&] { return engine_working(editor.pid(), &engine); }, 90s);
    });
    expect_clean_exit(run, "while the engine works on the start-up preview", 10s);
    expect_reaped(engine);
}

TEST(CloseMidWork, DuringABake) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        test_support::TempDir root;
        std::optional<int> engine;
        const CloseRun run = close_when(root.path(), [&](test_support::Child& editor) {
            const int pid = editor.pid();
            const unsigned long window = editor_window(editor);
            // The start-up preview first: its engine child, then its rest.
            if (window == 0 || !wait_for([&] { return child_named(pid, "quillstone").has_value(); }, 90s) ||
                !wait_for([&] { return !engine_working(pid); }, 90s)) {
                return false;
            }
            // The pointer over the roll, then the bake's keys.
            const editor::ui::roll_window::WindowGeometry at =
                editor::ui::roll_window::window_geometry(window);
            const auto keys = test_support::run({"xdotool", "mousemove", std::to_string(at.x + at.width / 2),
                                                 std::to_string(at.y + at.height / 3), "key", "ctrl+Return"});
            EXPECT_EQ(keys.status, 0) << keys.err;
            return wait_for([&] { return engine_working(pid, &engine); }, 60s);
        });
        expect_clean_exit(run, "during a bake", 10s);
        expect_reaped(engine);
    }
}

TEST(CloseMidWork, WhileALanguageScriptRunsWithoutEnd) {
    // The script's own limit would end it some nine seconds after the close.
    close_while_the_preview_works(1, add_endless_language_package, "while a script runs", 5s);
}

} // namespace
