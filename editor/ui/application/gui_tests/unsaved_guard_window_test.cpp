// The unsaved-changes guard in the editor's window: after an edit, the
// window manager's close message (WM_DELETE_WINDOW, sent with python3-xlib)
// leaves the window open with the question shown over a dimmed window;
// Escape takes the question away and the window stays; asked again, a second
// close message while the question is up closes the editor. The question's
// body text is drawn in the chrome's body grey, (148, 163, 184).
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

using editor::ui::roll_window::Look;
using editor::ui::roll_window::roll_window_title;
using editor::ui::roll_window::RollWindow;
using editor::ui::roll_window::wait_for_roll_title;

// The colour of the question's body text, read from a screenshot (the
// first argument): the frame is the only pure white left over the dimmed
// window; its rows that hold anything else form bands, the first the title
// and the last the buttons. The glyphs between them are blended over the
// white frame by their cover: the most covered pixel there, taken to full
// cover along its red channel's ink, is the body's colour.
constexpr std::string_view kBodyColourScript = R"PY(
import sys

rgb = picture(sys.argv[1])
white = near(rgb, (255, 255, 255))
ys, xs = np.nonzero(white)
box = rgb[ys.min() + 4:ys.max() - 3, xs.min() + 4:xs.max() - 3].astype(np.float64)
inked = (box < 250).any(axis=2).any(axis=1)
bands, start = [], None
for y, ink in enumerate(list(inked) + [False]):
    if ink and start is None:
        start = y
    elif not ink and start is not None:
        bands.append((start, y))
        start = None
body = box[bands[0][1]:bands[-1][0]].reshape(-1, 3)
ink = 255 - body[body.sum(axis=1).argmin()]
full = 255 - ink * (255 - 148) / ink[0]
print("bands", len(bands), "body", *[int(round(v)) for v in full])
)PY";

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
                               editor::ui::roll_window::ready_editor_env(root.path()));
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - guarded.velmora");
    ASSERT_NE(window, 0u);
    const editor::ui::roll_window::WindowGeometry origin = editor::ui::roll_window::window_geometry(window);
    RollWindow roll(root.path(), "unsaved_guard_");

    // The edit: the note dragged up two rows; the title marks it unsaved.
    const Look before = roll.look_until("before", [](const Look& seen) { return seen.notes.size() == 1; });
    ASSERT_EQ(before.notes.size(), 1u) << before.text;
    const auto n = before.notes[0];
    const int cx = (n[0] + n[2]) / 2;
    const int cy = (n[1] + n[3]) / 2;
    (void)roll.drag_up_two_rows(n, "dragged");
    ASSERT_TRUE(wait_for_roll_title(window, "Velmora - guarded.velmora *")) << roll_window_title(window);

    // A white point of the action bar, below the 34-point title bar, well
    // away from where the centred question is drawn.
    const int bar_x = origin.x + 600;
    const int bar_y = origin.y + 50;
    const std::vector<int> white{255, 255, 255, 255};
    roll.look("edited");
    EXPECT_EQ(test_support::png_pixel(root / "edited.png", bar_x, bar_y), white);

    // The close message: the window stays, the question dims the rest. The
    // backdrop fades in: looked at until two looks in a row show the same
    // dimmed point with the notes under it.
    ASSERT_TRUE(test_support::request_close(window)) << "WM_DELETE_WINDOW not sent";
    std::vector<int> dimmed = white;
    const Look asked = roll.look_until("asked", [&](const Look& seen) {
        const std::vector<int> now = test_support::png_pixel(root / "asked.png", bar_x, bar_y);
        const bool steady = now == dimmed;
        dimmed = now;
        return steady && now[0] < 200 && seen.notes.empty();
    });
    EXPECT_EQ(roll_window_title(window), "Velmora - guarded.velmora *") << "the window is still open";
    // Fully darkened although no input came after the message: the
    // backdrop's fade-in asks for its own frames.
    EXPECT_LT(dimmed[0], 200) << "the modal's backdrop dims the action bar";
    EXPECT_EQ(dimmed[0], dimmed[1]);
    EXPECT_EQ(dimmed[1], dimmed[2]);
    EXPECT_EQ(asked.notes.size(), 0u) << "the notes lie under the dimmed backdrop: " << asked.text;
    // The body in the chrome's body grey.
    const test_support::RunResult body = test_support::run_python(
        test_support::picture_script(kBodyColourScript), {(root / "asked.png").string()});
    ASSERT_EQ(body.status, 0) << body.err;
    const std::size_t colour_at = body.out.find("body ");
    ASSERT_NE(colour_at, std::string::npos) << body.out;
    // Red is 148 by the reading; green and blue tell the colour.
    std::istringstream colour(body.out.substr(colour_at + 5));
    int red = 0;
    int green = 0;
    int blue = 0;
    colour >> red >> green >> blue;
    EXPECT_NEAR(green, 163, 2) << body.out;
    EXPECT_NEAR(blue, 184, 2) << body.out;

    // Escape, with the pointer over the window: the question goes, the
    // window and its unsaved edit stay (again until it shows: with the
    // question gone, Escape closes nothing).
    roll.move(cx, cy + 150);
    const Look cancelled = roll.send_until({"key", "Escape"}, "cancelled", [&](const Look& seen) {
        return seen.notes.size() == 1 &&
               test_support::png_pixel(root / "cancelled.png", bar_x, bar_y) == white;
    });
    EXPECT_EQ(test_support::png_pixel(root / "cancelled.png", bar_x, bar_y), white);
    EXPECT_EQ(cancelled.notes.size(), 1u) << cancelled.text;
    EXPECT_EQ(roll_window_title(window), "Velmora - guarded.velmora *");

    // Asked again; a second close message while the question is up closes.
    // (The close messages go once each: how many came is what is tested.)
    ASSERT_TRUE(test_support::request_close(window));
    (void)roll.look_until("asked_again", [&](const Look&) {
        return test_support::png_pixel(root / "asked_again.png", bar_x, bar_y)[0] < 200;
    });
    EXPECT_LT(test_support::png_pixel(root / "asked_again.png", bar_x, bar_y)[0], 200);
    ASSERT_TRUE(test_support::request_close(window));
    EXPECT_TRUE(test_support::wait_until([&] { return test_support::window_gone(window); },
                                         editor::ui::roll_window::RollWindow::kLookLimit))
        << "the second close message left the window open";
    if (!test_support::window_gone(window)) {
        (void)test_support::close_dropping_edits(window);
    }
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
