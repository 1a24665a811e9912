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
// memory) and exit soon after the close (a script would run on for its
// ten-second limit), and reap its engine child.
#include "base/json_reader.h"
#include "base/sha256.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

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

// What the engine children of a run over `root` logged so far (the engine
// logs its requests as it takes them and as it ends them, with the filter
// close_when sets), one list of entries per child, each as its log file in
// the data folder holds them; a frame still being written is left for a
// later look.
std::vector<std::vector<nlohmann::json>> engine_logs(const fs::path& root) {
    std::vector<std::vector<nlohmann::json>> logs;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(root / "diagnostics" / "logs", error)) {
        if (!file.path().filename().string().starts_with("quillstone-")) {
            continue;
        }
        // The tool writes out every whole frame before it stops at a cut one.
        const std::string text =
            test_support::run({"zstd", "-q", "-d", "-c", "--", file.path().string()}).out;
        std::vector<nlohmann::json>& entries = logs.emplace_back();
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            if (auto entry = base::parse_json_text(std::string_view(text).substr(start, end - start))) {
                entries.push_back(std::move(entry->value));
            }
        }
    }
    return logs;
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
    for (const std::vector<nlohmann::json>& entries : engine_logs(root)) {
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

// Status 0, no sanitizer report, and the exit within `limit` of the close.
void expect_clean_exit(const CloseRun& run, std::string_view moment, std::chrono::seconds limit) {
    std::cout << "close " << moment << ": exit after " << run.close_to_exit.count() << " ms\n";
    EXPECT_EQ(run.status, 0) << moment;
    EXPECT_EQ(run.sanitizer_report, "") << moment;
    EXPECT_LT(run.close_to_exit, limit) << moment;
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
    ASSERT_TRUE(test_support::require_tool("zstd"));
    test_support::TempDir root;
    std::optional<EngineRequest> preview;
    const CloseRun run = close_when(root.path(), [&](test_support::Child& editor) {
        return editor_window(editor) != 0 &&
               wait_for(
                   [&] { return (preview = engine_request(root.path(), "PreviewTimingPitch")).has_value(); },
                   90s);
    });
    expect_clean_exit(run, "while the engine works on the start-up preview", 10s);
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
                                   90s)) {
                return false;
            }
            // The pointer over the roll, then the bake's keys.
            const editor::ui::roll_window::WindowGeometry at =
                editor::ui::roll_window::window_geometry(window);
            const auto keys = test_support::run({"xdotool", "mousemove", std::to_string(at.x + at.width / 2),
                                                 std::to_string(at.y + at.height / 3), "key", "ctrl+Return"});
            EXPECT_EQ(keys.status, 0) << keys.err;
            return wait_for([&] { return (bake = engine_request(root.path(), "EnsureStage")).has_value(); },
                            60s);
        });
        expect_clean_exit(run, "during a bake", 10s);
        expect_reaped(bake);
    }
}

TEST(CloseMidWork, WhileALanguageScriptRunsWithoutEnd) {
    // The script's own limit would end it some nine seconds after the close.
    close_while_the_preview_works(1, add_endless_language_package, "while a script runs", 5s);
}

} // namespace
