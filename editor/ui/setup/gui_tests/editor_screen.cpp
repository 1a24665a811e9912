#include "editor/ui/setup/gui_tests/editor_screen.h"

#include "editor/test_support/picture_python.h"
#include "editor/test_support/x11_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace editor::ui::wizard_test {

namespace {

// Prints "wizard X Y W H" for the wizard's window: the topmost row where a
// run of the toolkit's title greys (active 209, inactive 245) spans at least
// 600 pixels is its title bar, inside the 1-pixel border (226, 232, 240),
// whose left column runs down to the window's bottom; "separators N" for the
// lines across the window, each a row of the border colour from the left
// border to the right one: the title bar's lower edge and the separators (a
// framed text or list is inset by the window's padding, so its edges do not
// count); "button X Y W H" for the box
// of button fills (idle, hovered, pressed) in the last 23 rows (the status
// strip: a frame's height and its padding); "error N" and "ready N" for the
// pixels of text in the error red (239, 68, 68) and the ready green (52, 211,
// 153) inside the wizard; and first "painted P", the percentage of pixels
// that are not black (a window not drawn yet is black).
constexpr std::string_view kScreenLookScript = R"PY(
import sys

img = picture(sys.argv[1])
h, w, _ = img.shape

# Text of colour `rgb` on the white window: the colour itself, or a blend of
# it with white that is at least half the colour (the glyphs' smoothed edges).
def tinted(part, rgb):
    reach = 255 - np.array(rgb)
    share = (255 - part[..., reach >= 60]) / reach[reach >= 60]
    weight = share.mean(axis=-1)
    expected = 255 - weight[..., None] * reach
    return (weight >= 0.5) & (share.max(axis=-1) - share.min(axis=-1) <= 0.15) & \
        (np.abs(part - expected) <= 20).all(axis=-1)

print("painted", int((img.sum(axis=2) > 0).sum() * 100 // (h * w)))
title = near(img, (209, 209, 209)) | near(img, (245, 245, 245))
border = near(img, (226, 232, 240), 1)
for y in range(h):
    row = np.concatenate(([0], title[y].astype(int), [0]))
    edges = np.flatnonzero(np.diff(row))
    starts, ends = edges[0::2], edges[1::2]
    if len(starts) == 0:
        continue
    longest = int(np.argmax(ends - starts))
    if ends[longest] - starts[longest] < 600:
        continue
    left, top, right = int(starts[longest]) - 1, y - 1, int(ends[longest]) + 1
    bottom = top
    while bottom < h and border[bottom, left]:
        bottom += 1
    print("wizard", left, top, right - left, bottom - top)
    across = border[top + 1:bottom - 1, left:right].all(axis=1)
    print("separators", int(np.sum(np.diff(np.concatenate(([0], across.astype(int)))) == 1)))
    inside = img[top:bottom, left:right]
    for name, rgb in (("error", (239, 68, 68)), ("ready", (52, 211, 153))):
        print(name, int(tinted(inside, rgb).sum()))
    break

strip = img[h - 23:, :]
fills = np.zeros(strip.shape[:2], dtype=bool)
for rgb in ((241, 245, 249), (224, 234, 255), (191, 219, 254)):
    fills |= near(strip, rgb, 1)
ys, xs = np.nonzero(fills)
if len(xs) > 20:
    print("button", int(xs.min()), h - 23 + int(ys.min()), int(xs.max() - xs.min() + 1), int(ys.max() - ys.min() + 1))
)PY";

} // namespace

EditorScreen::EditorScreen(unsigned long window, std::filesystem::path shots, std::string prefix)
    : window_(window), shots_(std::move(shots)), prefix_(std::move(prefix)) {}

ScreenLook EditorScreen::look(const std::string& name) {
    const auto png = shots_ / (name + ".png");
    test_support::screenshot_window(window_, png);
    const test_support::RunResult check =
        test_support::run_python(test_support::picture_script(kScreenLookScript), {png.string()});
    EXPECT_EQ(check.status, 0) << check.err;
    ScreenLook look;
    look.text = check.out;
    std::istringstream lines(check.out);
    std::string word;
    while (lines >> word) {
        ScreenRect rect;
        if (word == "wizard" || word == "button") {
            lines >> rect.x >> rect.y >> rect.width >> rect.height;
            (word == "wizard" ? look.wizard : look.strip_button) = rect;
        } else if (word == "painted") {
            lines >> look.painted_percent;
        } else if (word == "separators") {
            lines >> look.separators;
        } else if (word == "error") {
            lines >> look.error_pixels;
        } else if (word == "ready") {
            lines >> look.ready_pixels;
        }
    }
    std::filesystem::copy_file(png, std::filesystem::path(VELMORA_BINARY_DIR) / (prefix_ + name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
    return look;
}

void EditorScreen::click(int x, int y) {
    // The editor takes the move, the press and the release in that order,
    // each in a frame of its own (the press changes the button, the release
    // changes it again), however slowly the software renderer draws.
    (void)(test_support::xdotool(
               {"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)}) &&
           test_support::xdotool({"mousedown", "1"}) && test_support::xdotool({"mouseup", "1"}));
}

} // namespace editor::ui::wizard_test
