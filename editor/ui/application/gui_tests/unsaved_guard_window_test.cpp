// The unsaved-changes guard in the editor's window: after an edit, the
// window manager's close message (WM_DELETE_WINDOW, sent with python3-xlib)
// leaves the window open with the question shown over a dimmed window;
// Escape takes the question away and the window stays; asked again, a second
// close message while the question is up closes the editor.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using roll_window::Look;
using roll_window::roll_window_title;
using roll_window::RollWindow;
using roll_window::wait_for_roll_title;

struct GuardWindowOrigin {
    int x = 0;
    int y = 0;
};

GuardWindowOrigin guard_window_origin(unsigned long window) {
    const test_support::RunResult run =
        test_support::run({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto value = [&](std::string_view key) {
        const auto at = run.out.find(std::string(key) + "=");
        return at == std::string::npos ? 0 : std::stoi(run.out.substr(at + key.size() + 1));
    };
    return GuardWindowOrigin{value("X"), value("Y")};
}

TEST(UnsavedGuardWindow, ACloseMessageAfterAnEditAsksFirstAndEscapeKeepsTheWindow) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    // The close message is sent with Debian's python3-xlib: without it the
    // test fails here rather than later.
    const test_support::RunResult xlib = test_support::run_python("import Xlib.protocol\n", {});
    ASSERT_EQ(xlib.status, 0) << "python3-xlib is missing: " << xlib.err;

    test_support::TempDir root;
    const auto project = root / "guarded.velmora";
    editor::score::ScoreDocument stub;
    stub.name = "guarded";
    stub.add_note_on_channel(960, 1920, 66, editor::score::MidiChannel(0));
    ASSERT_TRUE(editor::project::save(project, stub, 1));

    test_support::Child editor({test_support::velmora_program(), project.string()},
                               roll_window::ready_editor_env(root.path()));
    const unsigned long window = roll_window::wait_for_editor_window(editor, "Velmora - guarded.velmora");
    ASSERT_NE(window, 0u);
    const GuardWindowOrigin origin = guard_window_origin(window);
    RollWindow roll(root.path(), "unsaved_guard_");

    // The edit: the note dragged up two rows; the title marks it unsaved.
    const Look before = roll.look("before");
    ASSERT_EQ(before.notes.size(), 1u) << before.text;
    const auto n = before.notes[0];
    const int cx = (n[0] + n[2]) / 2;
    const int cy = (n[1] + n[3]) / 2;
    roll.move(cx, cy);
    roll.xdotool({"mousedown", "1"});
    roll.move(cx, cy - 12);
    roll.move(cx, cy - 36);
    roll.xdotool({"mouseup", "1"});
    ASSERT_TRUE(wait_for_roll_title(window, "Velmora - guarded.velmora *")) << roll_window_title(window);

    // A white point of the action bar, below the 34-point title bar, well
    // away from where the centred question is drawn.
    const int bar_x = origin.x + 600;
    const int bar_y = origin.y + 50;
    const std::vector<int> white{255, 255, 255, 255};
    roll.look("edited");
    EXPECT_EQ(test_support::png_pixel(root / "edited.png", bar_x, bar_y), white);

    // The close message: the window stays, the question dims the rest.
    ASSERT_TRUE(test_support::request_close(window)) << "WM_DELETE_WINDOW not sent";
    const Look asked = roll.look("asked");
    EXPECT_EQ(roll_window_title(window), "Velmora - guarded.velmora *") << "the window is still open";
    const std::vector<int> dimmed = test_support::png_pixel(root / "asked.png", bar_x, bar_y);
    // Fully darkened although no input came after the message: the
    // backdrop's fade-in asks for its own frames.
    EXPECT_LT(dimmed[0], 200) << "the modal's backdrop dims the action bar";
    EXPECT_EQ(dimmed[0], dimmed[1]);
    EXPECT_EQ(dimmed[1], dimmed[2]);
    EXPECT_EQ(asked.notes.size(), 0u) << "the notes lie under the dimmed backdrop: " << asked.text;

    // Escape, with the pointer over the window (the keyboard follows it):
    // the question goes, the window and its unsaved edit stay.
    roll.move(cx, cy + 150);
    roll.xdotool({"key", "Escape"});
    const Look cancelled = roll.look("cancelled");
    EXPECT_EQ(test_support::png_pixel(root / "cancelled.png", bar_x, bar_y), white);
    EXPECT_EQ(cancelled.notes.size(), 1u) << cancelled.text;
    EXPECT_EQ(roll_window_title(window), "Velmora - guarded.velmora *");

    // Asked again; a second close message while the question is up closes.
    ASSERT_TRUE(test_support::request_close(window));
    roll.look("asked_again");
    EXPECT_LT(test_support::png_pixel(root / "asked_again.png", bar_x, bar_y)[0], 200);
    ASSERT_TRUE(test_support::request_close(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
