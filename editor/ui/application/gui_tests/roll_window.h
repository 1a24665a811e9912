// The editor's window as windowed tests of the piano roll drive and read it:
// input through xdotool, screenshots of the X server's root window, and a
// look at them in Python: the pink note fills as boxes, the red playhead line
// and the blue outline pixels inside a rectangle.
#pragma once

#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/test_support/send_until.h"
#include "editor/test_support/x11_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace editor::ui::roll_window {

// The pink note fills (#F472B6) as boxes, the x of the red playhead line
// (#EF4444, the longest vertical run) and the number of pixels of the blue
// outline (#3B82F6, alone or blended into what lies around it: a line at a
// half-pixel position is drawn as two lighter rows) inside the rectangle
// given as the second to fifth argument. The colours are matched with numpy
// over the whole picture at once, so that a look costs a fraction of a
// second and a step can be looked at until it shows.
inline constexpr std::string_view kLookScript = R"PY(
import sys

img = picture(sys.argv[1])
h, w, _ = img.shape
bx0, by0, bx1, by1 = (int(v) for v in sys.argv[2:6])

pink = near(img, (0xF4, 0x72, 0xB6), 6)
ys, xs = np.nonzero(pink)
left = set(zip(xs.tolist(), ys.tolist()))
for x, y in zip(xs.tolist(), ys.tolist()):
    if (x, y) not in left:
        continue
    left.discard((x, y))
    stack = [(x, y)]
    x0 = x1 = x
    y0 = y1 = y
    n = 0
    while stack:
        cx, cy = stack.pop()
        n += 1
        x0, x1, y0, y1 = min(x0, cx), max(x1, cx), min(y0, cy), max(y1, cy)
        for p in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
            if p in left:
                left.discard(p)
                stack.append(p)
    if n > 200:
        print("note", x0, y0, x1 + 1, y1 + 1)

red = near(img, (0xEF, 0x44, 0x44), 12)
run = np.zeros(w, dtype=int)
longest = np.zeros(w, dtype=int)
top = np.full(w, -1)
for y in range(h):
    run = (run + 1) * red[y]
    longer = run > longest
    longest = np.where(longer, run, longest)
    top = np.where(longer, y - run + 1, top)
best_x = int(np.argmax(longest)) if longest.max() > 0 else -1
best = int(longest[best_x]) if best_x >= 0 else 0
print("playhead", best_x, int(top[best_x]) if best_x >= 0 else -1, best)

box = img[max(by0, 0):min(by1, h), max(bx0, 0):min(bx1, w)]
print("blue", int(((box[..., 2] - box[..., 0] >= 60) & (box[..., 2] - box[..., 1] >= 40)).sum()))
)PY";

struct Look {
    std::vector<std::array<int, 4>> notes;
    int playhead_x = -1;
    int playhead_top = -1; // the canvas's top: the line runs from there down
    int playhead_length = 0;
    int blue = 0;
    std::string text;
};

class RollWindow {
public:
    // How long a step may take to show: many frames of a loaded machine.
    static constexpr std::chrono::seconds kLookLimit{90};

    // Screenshots go to `shots`; copies named `prefix` + name beside the
    // build, for looking at.
    RollWindow(const std::filesystem::path& shots, std::string prefix = "roll_editing_")
        : shots_(shots), prefix_(std::move(prefix)) {}

    // Input reaches the editor in the order sent, and each of its frames
    // takes queued events in that order, so steps follow one another without
    // a pause; a step that depends on what an earlier one did first waits
    // for that to show (look_until), and input that does no harm twice goes
    // until it shows (send_until).
    void xdotool(const std::vector<std::string>& args) { (void)test_support::xdotool(args); }
    void move(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

    // What the screen shows now, which may not hold the effect of the last
    // input yet.
    Look look(const std::string& name, std::array<int, 4> box = {0, 0, 0, 0}) {
        const auto png = shots_ / (name + ".png");
        const test_support::RunResult shot =
            test_support::run_x_client({"import", "-window", "root", png.string()}, std::chrono::seconds(30));
        EXPECT_EQ(shot.status, 0) << shot.err;
        const test_support::RunResult check =
            test_support::run_python(test_support::picture_script(kLookScript),
                                     {png.string(), std::to_string(box[0]), std::to_string(box[1]),
                                      std::to_string(box[2]), std::to_string(box[3])});
        EXPECT_EQ(check.status, 0) << check.err;
        Look look;
        look.text = check.out;
        std::istringstream lines(check.out);
        std::string word;
        while (lines >> word) {
            if (word == "note") {
                std::array<int, 4> b{};
                lines >> b[0] >> b[1] >> b[2] >> b[3];
                look.notes.push_back(b);
            } else if (word == "playhead") {
                lines >> look.playhead_x >> look.playhead_top >> look.playhead_length;
            } else if (word == "blue") {
                lines >> look.blue;
            }
        }
        // Kept beside the build for looking at.
        std::filesystem::copy_file(png, std::filesystem::path(VELMORA_BINARY_DIR) / (prefix_ + name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
        return look;
    }

    // Looks until `seen` holds for what the screenshot shows, for at most
    // 90 seconds, and returns the last look: what input did shows only when
    // the editor draws its next frame, which a loaded machine can delay past
    // any fixed wait. The screenshot is `name` in the shots folder, for a
    // `seen` that reads more of it.
    Look look_until(const std::string& name, const std::function<bool(const Look&)>& seen,
                    std::array<int, 4> box = {0, 0, 0, 0}) {
        const auto deadline = std::chrono::steady_clock::now() + kLookLimit;
        Look last = look(name, box);
        while (!seen(last) && std::chrono::steady_clock::now() < deadline) {
            last = look(name, box);
        }
        return last;
    }

    // Sends `args` with xdotool until a look shows `seen` (see look_until),
    // again after five seconds without it: for input that does no harm
    // twice (test_support/send_until.h). Returns the last look.
    Look send_until(const std::vector<std::string>& args, const std::string& name,
                    const std::function<bool(const Look&)>& seen, std::array<int, 4> box = {0, 0, 0, 0}) {
        Look last;
        (void)test_support::send_until([&] { return test_support::xdotool(args); },
                                       [&] { return seen(last = look(name, box)); },
                                       {.again_after = std::chrono::seconds(5), .limit = kLookLimit});
        return last;
    }

    // Drags `note` (a box of a look) two rows up, 36 pixels: pressed at its
    // middle, moved in two steps and released only once a look (`name`)
    // shows it drawn there, since a release that reached the editor in the
    // frame of the last move would end the drag short of it. Returns that
    // look. The press goes again (after a release, from the note's middle)
    // when no look has shown the note moved within 20 seconds: SDL drops a
    // press that it takes within moments of the focus coming to the window,
    // which an editor busy when the focus came takes together with it.
    Look drag_up_two_rows(const std::array<int, 4>& note, const std::string& name) {
        const std::string cx = std::to_string((note[0] + note[2]) / 2);
        const int cy = (note[1] + note[3]) / 2;
        bool again = false;
        Look last;
        (void)test_support::send_until(
            [&] {
                return (!std::exchange(again, true) || test_support::xdotool({"mouseup", "1"})) &&
                       test_support::xdotool({"mousemove", cx, std::to_string(cy)}) &&
                       test_support::xdotool({"mousedown", "1"}) &&
                       test_support::xdotool({"mousemove", cx, std::to_string(cy - 12)}) &&
                       test_support::xdotool({"mousemove", cx, std::to_string(cy - 36)});
            },
            [&] {
                last = look(name);
                return std::ranges::any_of(last.notes, [&](const std::array<int, 4>& n) {
                    return std::abs(n[0] - note[0]) <= 2 && std::abs(n[1] - (note[1] - 36)) <= 2;
                });
            },
            {.again_after = std::chrono::seconds(20), .limit = kLookLimit});
        xdotool({"mouseup", "1"});
        return last;
    }

private:
    std::filesystem::path shots_;
    std::string prefix_;
};

// Rows of the screenshot `png` in which the bake band's green (#059669)
// covers at least 80 % of the columns of `note` (a note box of Look): the
// band over the note, 8 rows high, once a preview of the active voice has
// finished. (The phone strip's legend and the outline of the phone under
// the playhead, of the same green, make no such rows.)
inline int finished_band_rows(const std::filesystem::path& png, const std::array<int, 4>& note) {
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(R"PY(
import sys
img = picture(sys.argv[1])
x0, x1 = int(sys.argv[2]), int(sys.argv[3])
green = near(img[:, x0:x1], (0x05, 0x96, 0x69))
print(int((green.sum(axis=1) >= 0.8 * (x1 - x0)).sum()))
)PY"),
                                 {png.string(), std::to_string(note[0]), std::to_string(note[2])});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? std::stoi(run.out) : 0;
}

inline std::string roll_window_title(unsigned long window) {
    std::string name = test_support::run_x_client({"xdotool", "getwindowname", std::to_string(window)}).out;
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

inline bool wait_for_roll_title(unsigned long window, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (roll_window_title(window) != title) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Sends `args` with xdotool until the window's title reads `title`: for
// input that does no harm twice, as a save.
inline bool send_until_title(const std::vector<std::string>& args, unsigned long window,
                             const std::string& title) {
    return test_support::send_until([&] { return test_support::xdotool(args); },
                                    [&] { return roll_window_title(window) == title; },
                                    {.again_after = std::chrono::seconds(10),
                                     .limit = RollWindow::kLookLimit,
                                     .look_every = std::chrono::milliseconds(100)});
}

// The environment of an editor run over the portable folder `root`, made
// ready to render first (so that the setup wizard stays closed), with the
// log off.
inline std::vector<std::string> ready_editor_env(const std::filesystem::path& root) {
    test_support::make_render_ready(root);
    std::vector<std::string> env = test_support::portable_env(root);
    env.push_back("VELMORA_LOG=off");
    return env;
}

// The same over a folder made ready to sing, as scripts/make-ready-to-sing.sh
// makes one: ready to render, and with the project's Vietnamese test
// language package, which the demo song and the tests' lyrics are planned
// with.
inline std::vector<std::string> singing_editor_env(const std::filesystem::path& root) {
    test_support::add_test_language_package(root, "lang.vi.test");
    return ready_editor_env(root);
}

// The window of `editor` once its title reads `title`; 0 when the editor
// did not start, opened no window or never showed the title. The editor
// sets the title after it has presented its first frame, in the frame loop:
// from then on the window takes input, in the order it comes, so input that
// must not come twice can go once.
inline unsigned long wait_for_editor_window(const test_support::Child& editor, const std::string& title) {
    if (!editor.started()) {
        return 0;
    }
    const unsigned long window = test_support::wait_for_window(editor.pid());
    return window != 0 && wait_for_roll_title(window, title) ? window : 0;
}

// The peak resident memory of a running process, from /proc.
inline std::string peak_memory(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return line.substr(6);
        }
    }
    return "?";
}

// Where the window lies on the screen.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int bottom() const { return y + height; }
    // The status row: the window's last 23 points, taken a point higher.
    std::array<int, 4> status_row() const { return {x, bottom() - 24, x + width, bottom()}; }
};

inline WindowGeometry window_geometry(unsigned long window) {
    const test_support::RunResult run =
        test_support::run_x_client({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto value = [&](std::string_view key) {
        const auto at = run.out.find(std::string(key) + "=");
        return at == std::string::npos ? 0 : std::stoi(run.out.substr(at + key.size() + 1));
    };
    return WindowGeometry{value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

} // namespace editor::ui::roll_window
