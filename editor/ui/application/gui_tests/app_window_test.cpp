// The application's window on an X server: the title of a project named on
// the command line, the CPU an idle editor uses, the start-up preview of an
// editor left alone, and the panel layout of a first-frame capture.
#include "base/child_process.h"
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::vector<std::string> editor_env(const std::filesystem::path& root) {
    std::vector<std::string> env = test_support::portable_env(root);
    env.push_back("VELMORA_LOG=off");
    return env;
}

// The editor with `args` over the portable folder `root` and the
// environment `env`, its start-up steps logged to root/stderr.txt.
test_support::Child start_logged_editor(const std::filesystem::path& root, std::vector<std::string> env,
                                        const std::vector<std::string>& args = {}) {
    base::set_environment_value(env, "VELMORA_LOG", "velmora::startup=debug");
    std::vector<std::string> argv = {test_support::velmora_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::Child(test_support::with_stderr_to(root / "stderr.txt", argv), env);
}

// Whether the start-up work of the editor started by start_logged_editor
// over `root` has ended: the CJK glyphs, baked after the first frames on a
// thread below the window's priority, joined the atlas. On a loaded machine
// that bake may still run long after the window is ready and its previews
// are done; until it ends, the editor is not at rest.
bool startup_work_ended(const std::filesystem::path& root) {
    return test_support::wait_until(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return test_support::read_file(root / "stderr.txt").find("CJK glyphs added") != std::string::npos;
        },
        std::chrono::seconds(180));
}

// User plus system CPU time of a process, in clock ticks (/proc/PID/stat
// fields 14 and 15; the command name in parentheses may hold spaces).
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        ADD_FAILURE() << "unreadable /proc stat: " << text;
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // Field 3 (state) is the first after the name.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stol(field);
        } else if (index == 15) {
            stime = std::stol(field);
        }
    }
    return utime + stime;
}

// The CPU time, in milliseconds, the editor `pid` uses in 15 seconds once
// its frames have settled (its CPU time stood still for half a second): one
// period of the desktop presence's retry, the one timed work of a resting
// editor, so that every measure holds it. A wake of the sanitized editor on a
// loaded virtual machine is charged tens of milliseconds that no instruction
// of the editor spends, so a shorter window would be one retry or none.
double idle_cpu_ms(pid_t pid) {
    long settled = cpu_ticks(pid);
    const auto quiet_by = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < quiet_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long now = cpu_ticks(pid);
        if (now == settled) {
            break;
        }
        settled = now;
    }
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(15));
    const long after = cpu_ticks(pid);
    return static_cast<double>(after - before) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(AppWindow, TitleNamesTheProjectGivenOnTheCommandLine) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    test_support::TempDir root;
    const auto project = root / "ballad.velmora";
    editor::score::ScoreDocument saved;
    saved.add_note_on_channel(0, 480, 64, editor::score::MidiChannel(0));
    ASSERT_TRUE(editor::project::save(project, saved, 1));

    test_support::Child editor({test_support::velmora_program(), project.string()}, editor_env(root.path()));
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(editor::ui::roll_window::wait_for_roll_title(window, "Velmora - ballad.velmora"))
        << editor::ui::roll_window::roll_window_title(window);
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

// A first run: the setup wizard stays open. Its watch of the runtime and
// voice folders sleeps until the disk changes, so the resting editor's one
// timed work is the desktop presence's retry every 15 seconds.
TEST(AppWindow, AnIdleEditorUsesUnder2PercentOfACore) {
    test_support::TempDir root;
    test_support::Child editor = start_logged_editor(root.path(), editor_env(root.path()));
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    // Start-up (fonts, plug-in scan) ends with the first frame, which names
    // the document in the title, and the CJK glyphs added after it; then the
    // frames settle.
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(editor::ui::roll_window::wait_for_roll_title(window, "Velmora - Soprano"))
        << editor::ui::roll_window::roll_window_title(window);
    ASSERT_TRUE(startup_work_ended(root.path())) << test_support::read_file(root / "stderr.txt");
    EXPECT_LT(idle_cpu_ms(editor.pid()), 300.0) << "CPU time of an idle editor in 15 s";
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

// An editor that can sing, left alone from its start: the demo song's
// preview runs to its end without any input, the window waking for each
// step (the phone plan from the preview thread, the engine timing after its
// debounce, the selected F0 after the pitch debounce of 10 seconds), and
// the editor rests afterwards.
TEST(AppWindow, AnEditorLeftAloneRunsItsStartUpPreviewToTheEndAndRests) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    test_support::Child editor =
        start_logged_editor(root.path(), editor::ui::roll_window::singing_editor_env(root.path()));
    const unsigned long window = editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - Soprano");
    ASSERT_NE(window, 0u);

    // No input from here on. The engine's side: the workspace project holds
    // voice 1's selected F0, the last stage of the pitch preview.
    const auto f0_selected = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::optional<std::filesystem::path> workspace = test_support::workspace_project(root.path());
        return workspace &&
               test_support::sqlite3(*workspace, "SELECT count(*) FROM track_cache WHERE "
                                                 "track_id = 'voice-1' AND stage = 'selected_f0'")
                       .out == "1\n";
    };
    EXPECT_TRUE(test_support::wait_until(f0_selected, std::chrono::seconds(120)))
        << "no pitch preview reached the engine";
    // The window's side: the frame that took the result shows the finished
    // band over the first note (screenshots of the whole screen, which send
    // the window nothing).
    editor::ui::roll_window::RollWindow screen(root.path(), "app_");
    const auto finished = [&](const editor::ui::roll_window::Look& look) {
        return !look.notes.empty() &&
               editor::ui::roll_window::finished_band_rows(root / "left_alone.png", look.notes.front()) >= 6;
    };
    EXPECT_TRUE(finished(screen.look_until("left_alone", finished)));
    ASSERT_TRUE(startup_work_ended(root.path())) << test_support::read_file(root / "stderr.txt");

    EXPECT_LT(idle_cpu_ms(editor.pid()), 300.0) << "CPU time of the editor at rest in 15 s";
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

TEST(AppWindow, CaptureShowsThePanels) {
    test_support::TempDir root;
    const auto png = root / "panels.png";
    test_support::RunOptions options;
    options.extra_env = editor_env(root.path());
    const test_support::RunResult result =
        test_support::run_velmora({"--debug-capture-screen=" + png.string()}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    // The action bar below the 34-point title bar is white.
    EXPECT_EQ(test_support::png_pixel(png, 600, 50), (std::vector<int>{255, 255, 255, 255}));
    // The inspector (288 points on the right) is set off by its separator.
    for (const int y : {200, 300}) {
        const auto line = test_support::png_pixel(png, 992, y);
        const auto inside = test_support::png_pixel(png, 1100, y);
        EXPECT_NE(line, inside) << "inspector edge at y " << y;
    }
    // The title bar's lower separator.
    EXPECT_NE(test_support::png_pixel(png, 600, 33), test_support::png_pixel(png, 600, 20));
    // Kept beside the build for looking at.
    std::filesystem::copy_file(png, std::filesystem::path(VELMORA_BINARY_DIR) / "app_panels.png",
                               std::filesystem::copy_options::overwrite_existing);
}

} // namespace
