// Closing the editor's window while its threads work, on an X server, over a
// portable data folder made ready to sing: while the preview thread reads a
// long plan back, while the engine child works on the start-up preview,
// during a bake (Ctrl+Enter) and while a language package's script runs
// without end. Each close lands at a moment the test sees from outside, in
// what the programs write: a line the language package writes (console.log,
// which the editor passes to its standard output) as its plan is built or
// its endless loop begins, or the engine child's log of the request it has
// taken. The editor must then exit with status 0, leave no sanitizer report
// (a thread still at work while the program's static objects go reads freed
// memory), exit (a hang fails within minutes; how soon, the machine's load
// decides) and reap its engine child; a script that runs without end must
// be stopped by the close, not by its ten-second limit, as the script's own
// clock tells.
#include "base/sha256.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/send_until.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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

std::string field(const nlohmann::json& entry, std::string_view name) {
    const auto& fields = entry.at("fields");
    const auto value = fields.find(name);
    return value != fields.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// A request an engine child took, by the start of its kind's text
// ("PreviewTimingPitch", "EnsureStage"):
// the child's process id and whether it has ended the request.
struct EngineRequest {
    int engine = 0;
    bool ended = false;
};

std::optional<EngineRequest> engine_request(const fs::path& root, std::string_view kind) {
    // The engine logs its requests as it takes them and as it ends them,
    // with the filter close_when sets; a list of entries per child.
    for (const std::vector<nlohmann::json>& entries : test_support::logged_entries(root, "quillstone")) {
        EngineRequest request;
        std::string id;
        for (const nlohmann::json& entry : entries) {
            const std::string message = field(entry, "message");
            if (message == "CLI startup") {
                request.engine = entry.at("fields").value("process_id", 0);
            } else if (message == "studio request received" && id.empty() &&
                       field(entry, "kind").starts_with(kind)) {
                id = field(entry, "request_id");
            } else if (message == "studio request handled" && !id.empty() &&
                       field(entry, "request_id") == id) {
                request.ended = true;
            }
        }
        if (!id.empty()) {
            return request;
        }
    }
    return std::nullopt;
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
// it. The package writes its line as the loop begins, and then every tenth
// of a second how long the loop has run, by the script's own clock (wall
// time, as the limit's): "looping for N ms".
constexpr std::string_view kLoopingLine = "looping for ";
void add_endless_language_package(const fs::path& root) {
    add_language_package_with(root, {{"        const language = track.languageRoute[0];",
                                      moment_statement() +
                                          "        const begun = Date.now();\n"
                                          "        for (let told = begun;;) {\n"
                                          "            const now = Date.now();\n"
                                          "            if (now - told >= 100) {\n"
                                          "                console.log(\"" +
                                          std::string(kLoopingLine) +
                                          "\" + (now - begun) + \" ms\");\n"
                                          "                told = now;\n"
                                          "            }\n"
                                          "        }\n"}});
}

// The longest time the endless loop told in `out`, its standard output
// after the moment.
std::chrono::milliseconds loop_time(const std::string& out) {
    long longest = 0;
    for (std::size_t at = out.find(kLoopingLine); at != std::string::npos;
         at = out.find(kLoopingLine, at + 1)) {
        longest = std::max(longest, std::atol(out.c_str() + at + kLoopingLine.size()));
    }
    return std::chrono::milliseconds(longest);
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
    std::string out; // what the editor wrote on its standard output after the moment
};

CloseRun close_when(const fs::path& root, const std::function<bool(test_support::Child& editor)>& reach) {
    // Ready to sing: a language package in place, the test's own or the
    // project's test package.
    std::vector<std::string> env = fs::exists(root / "plugins")
                                       ? editor::ui::roll_window::ready_editor_env(root)
                                       : editor::ui::roll_window::singing_editor_env(root);
    // The engine child logs the requests it takes and ends (the moments of
    // the engine's closes); the editor logs nothing.
    env.push_back("VELMORA_LOG=quillstone=info,quillstone::studio=debug");
    // Sanitizer reports go to files of their own, which the run must not leave.
    test_support::send_sanitizer_reports(env, root);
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
    // Read as it comes, to the editor's end: a full pipe would stop it.
    run.out = editor.read_all_stdout();
    run.status = editor.wait();
    run.close_to_exit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing);
    run.sanitizer_report = test_support::sanitizer_reports(root);
    return run;
}

// The editor's window once it shows the demo song's voice; 0 (a failure)
// when it does not.
unsigned long editor_window(const test_support::Child& editor) {
    const unsigned long window = editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - Soprano");
    EXPECT_NE(window, 0u) << "no editor window";
    return window;
}

// Status 0, no sanitizer report, and an exit: a sanitized editor on a
// loaded machine takes up to a couple of minutes; one that hangs never ends.
void expect_clean_exit(const CloseRun& run, std::string_view moment) {
    std::cout << "close " << moment << ": exit after " << run.close_to_exit.count() << " ms\n";
    EXPECT_EQ(run.status, 0) << moment;
    EXPECT_EQ(run.sanitizer_report, "") << moment;
    EXPECT_LT(run.close_to_exit, std::chrono::minutes(3)) << moment;
}

// The engine child that took the request is gone: the editor reaped it
// before its end.
void expect_reaped(const std::optional<EngineRequest>& request) {
    ASSERT_TRUE(request);
    ASSERT_NE(request->engine, 0) << "the engine child logged no start";
    EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(request->engine)))
        << "the engine child is left";
}

// `closes` runs over a folder whose language package `add` puts in place,
// each closed as the package writes its line while the preview thread works
// on the start-up plan; the runs.
std::vector<CloseRun> close_while_the_preview_works(int closes, void (*add)(const fs::path&),
                                                    std::string_view moment) {
    std::vector<CloseRun> runs;
    for (int attempt = 0; attempt < closes; ++attempt) {
        test_support::TempDir root;
        add(root.path());
        runs.push_back(close_when(root.path(), [](test_support::Child& editor) {
            return line_comes(editor.stdout_fd(), kMomentLine, 180s);
        }));
        expect_clean_exit(runs.back(), moment);
    }
    return runs;
}

TEST(CloseMidWork, DuringTheStartUpPreview) {
    // The preview thread reads a long plan back while the window closes; the
    // reading is no script, and the exit waits for it.
    (void)close_while_the_preview_works(4, add_long_plan_language_package, "during the start-up preview");
}

TEST(CloseMidWork, WhileTheEngineWorksOnTheStartUpPreview) {
    ASSERT_TRUE(test_support::require_tool("zstd"));
    test_support::TempDir root;
    std::optional<EngineRequest> preview;
    const CloseRun run = close_when(root.path(), [&](test_support::Child& editor) {
        return editor_window(editor) != 0 &&
               wait_for(
                   [&] { return (preview = engine_request(root.path(), "PreviewTimingPitch")).has_value(); },
                   180s);
    });
    expect_clean_exit(run, "while the engine works on the start-up preview");
    expect_reaped(preview);
}

TEST(CloseMidWork, DuringABake) {
    ASSERT_TRUE(test_support::require_tool("zstd"));
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        test_support::TempDir root;
        std::optional<EngineRequest> bake;
        const CloseRun run = close_when(root.path(), [&](test_support::Child& editor) {
            const unsigned long window = editor_window(editor);
            // The start-up preview first, to its end.
            if (window == 0 || !wait_for(
                                   [&] {
                                       const auto preview = engine_request(root.path(), "PreviewTimingPitch");
                                       return preview && preview->ended;
                                   },
                                   180s)) {
                return false;
            }
            // The pointer over the roll, then the bake's keys, again until
            // the engine has taken the bake's first request (the close
            // follows it at once).
            const editor::ui::roll_window::WindowGeometry at =
                editor::ui::roll_window::window_geometry(window);
            return test_support::send_until(
                [&] {
                    return test_support::xdotool({"mousemove", std::to_string(at.x + at.width / 2),
                                                  std::to_string(at.y + at.height / 3), "key",
                                                  "ctrl+Return"});
                },
                [&] { return (bake = engine_request(root.path(), "EnsureStage")).has_value(); },
                {.again_after = 20s, .limit = 180s, .look_every = 50ms});
        });
        expect_clean_exit(run, "during a bake");
        expect_reaped(bake);
    }
}

TEST(CloseMidWork, WhileALanguageScriptRunsWithoutEnd) {
    // The close stops the loop within moments of its start; the script's
    // own limit would end it ten seconds after.
    const std::vector<CloseRun> runs =
        close_while_the_preview_works(1, add_endless_language_package, "while a script runs");
    const std::chrono::milliseconds looped = loop_time(runs.front().out);
    std::cout << "the endless loop ran for " << looped.count() << " ms\n";
    EXPECT_LT(looped, 8s) << runs.front().out;
}

} // namespace
