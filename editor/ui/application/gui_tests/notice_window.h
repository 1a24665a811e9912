// The failure notice as windowed tests of the editor find it in a
// screenshot of the X server's root window: its box and its buttons.
#pragma once

#include "editor/test_support/picture_python.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

namespace editor::ui::notice_window {

// The failure notice in a screenshot: its title is the only red text (the
// error colour #EF4444; the playhead's red column and its marker are left
// out). From the
// title outwards, the window's frame (#E2E8F0) gives the notice's box, and
// the last button of its bottom row is Close, the first Save As where there
// is one. Prints "notice LEFT TOP RIGHT BOTTOM CLOSE_X ROW_Y FIRST_X", or
// "none".
inline constexpr std::string_view kNoticeScript = R"PY(
import sys

img = picture(sys.argv[1])
h, w, _ = img.shape

r, g, b = img[..., 0], img[..., 1], img[..., 2]
# The red of the text and its anti-aliased edges on white: grey-blue and
# pink (the notes) and orange (warnings) are no such mix.
red = (r >= 200) & (r - g >= 40) & (np.abs(g - b) <= 12)
for x in np.nonzero(red.sum(axis=0) > 40)[0]:
    red[:, max(x - 8, 0):x + 9] = False
ys, xs = np.nonzero(red)
if len(xs) < 40:
    print("none")
    sys.exit(0)
y = int(np.median(ys))
xs = xs[np.abs(ys - y) <= 10]
frame = near(img, (0xE2, 0xE8, 0xF0), 2)
white = near(img, (255, 255, 255))
left = int(xs.min())
while left > 0 and not frame[y, left]:
    left -= 1
right = int(xs.max())
while right < w - 1 and not frame[y, right]:
    right += 1
col = left + 5
top = y
while top > 0 and not frame[top, col]:
    top -= 1
bottom = y
while bottom < h - 1 and not frame[bottom, col]:
    bottom += 1
# The buttons' bottom edge: the last row above the notice's padding with a
# frame pixel between the sides; the middle of the buttons lies 8 above it.
edge = bottom - 1
while edge > y and not frame[edge, left + 2:right - 1].any():
    edge -= 1
row = edge - 8
inked = ~white[row, left + 1:right]
runs, start = [], None
for x, ink in enumerate(list(inked) + [False]):
    if ink and start is None:
        start = x
    elif not ink and start is not None:
        runs.append((start, x))
        start = None
a, b = runs[-1]
c, d = runs[0]
print("notice", left, top, right, bottom, left + 1 + (a + b) // 2, row, left + 1 + (c + d) // 2)
)PY";

struct Notice {
    bool shown = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    int close_x = 0, close_y = 0;
    int first_x = 0; // the first button, on the row of Close
};

inline Notice notice_in(const std::filesystem::path& png) {
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(kNoticeScript), {png.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    Notice notice;
    std::istringstream words(run.out);
    std::string word;
    words >> word;
    if (word == "notice") {
        notice.shown = true;
        words >> notice.left >> notice.top >> notice.right >> notice.bottom >> notice.close_x >>
            notice.close_y >> notice.first_x;
    }
    return notice;
}

} // namespace editor::ui::notice_window
