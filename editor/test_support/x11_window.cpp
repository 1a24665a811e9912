/*
 * Drives and inspects windows on the test's X display through outside programs: xdotool, xprop,
 * ImageMagick's import, and Python scripts pieced together from shared fragments. X clients run to
 * completion go through one of two bounded runners, which fail the test on a timeout, so a hung
 * client cannot hang the test. Closing builds on send_until, with one script asking for the close
 * and another telling whether the window is gone. Waiting for a still picture compares successive
 * captures pixel by pixel.
 */
#include "editor/test_support/x11_window.h"

#include "editor/test_support/send_until.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace test_support {

namespace {

// Joined by spaces without quoting, so the text suits failure messages and not a shell.
std::string command_line(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        text += (text.empty() ? "" : " ") + arg;
    }
    return text;
}

// Python that connects to the display as `d`, with the modules the other
// pieces use.
constexpr std::string_view kDisplayScript = R"(
import sys, time
from Xlib import X, display, error, protocol
d = display.Display()
)";

// Python that defines window_of(pid): the id of a top-level window of the
// process `pid` (by _NET_WM_PID), or 0 while it has none.
constexpr std::string_view kWindowOfScript = R"(
pid_atom = d.intern_atom('_NET_WM_PID')
def window_of(pid, window=None):
    if window is None:
        window = d.screen().root
    try:
        value = window.get_full_property(pid_atom, X.AnyPropertyType)
        if value is not None and int(value.value[0]) == pid:
            return window.id
        for child in window.query_tree().children:
            found = window_of(pid, child)
            if found:
                return found
    except Exception:
        pass
    return 0
)";

// Python that defines send_delete(window_id), which sends WM_DELETE_WINDOW
// to that window, and gone(window_id), whether it no longer exists.
constexpr std::string_view kDeleteWindowScript = R"(
def send_delete(window_id):
    window = d.create_resource_object('window', window_id)
    protocols = d.intern_atom('WM_PROTOCOLS')
    delete = d.intern_atom('WM_DELETE_WINDOW')
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()
def gone(window_id):
    try:
        d.create_resource_object('window', window_id).get_attributes()
        return False
    except error.BadWindow:
        return True
)";

// Python run as an X client, under the same bound as the tools.
RunResult run_python_x_client(std::string_view script, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit = kXClientLimit) {
    // The script fragments share one namespace: kDisplayScript has to come first, since the others
    // use its `d` and its imports.
    const RunResult result = run_python(script, args, RunOptions{.time_limit = limit});
    EXPECT_FALSE(result.timed_out) << "a python3-xlib script on the display: " << result.err;
    return result;
}

} // namespace

// A timeout fails the test without stopping it, and a non-zero status is left for the caller to
// judge, because some callers expect one and try again.
RunResult run_x_client(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    const RunResult result = run(argv, RunOptions{.time_limit = limit});
    EXPECT_FALSE(result.timed_out) << command_line(argv) << ": " << result.err;
    return result;
}

// Returns whether the tool succeeded, so a call can serve directly as the `send` of send_until.
bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult result = run_x_client(argv);
    EXPECT_EQ(result.status, 0) << command_line(argv) << ": " << result.err;
    return result.status == 0;
}

unsigned long wait_for_window(int pid, int timeout_seconds) {
    // The script keeps its own deadline of `timeout_seconds`. The process gets kXClientLimit on
    // top, so that a script that finds nothing still has time to write the window tree to standard
    // error before it would be killed.
    const RunResult result =
        run_python_x_client(std::string(kDisplayScript) + std::string(kWindowOfScript) + R"(
deadline = time.monotonic() + float(sys.argv[2])
while time.monotonic() < deadline:
    found = window_of(int(sys.argv[1]))
    if found:
        print(found)
        break
    time.sleep(0.1)
else:
    print(0)
    def dump(window, depth):
        try:
            pid = window.get_full_property(pid_atom, X.AnyPropertyType)
            name = window.get_wm_name()
            sys.stderr.write('  ' * depth + hex(window.id) + ' pid=' + (str(pid.value[0]) if pid else '-') + ' name=' + repr(name) + '\n')
            for child in window.query_tree().children:
                dump(child, depth + 1)
        except Exception as error:
            sys.stderr.write('  ' * depth + 'error ' + repr(error) + '\n')
    dump(d.screen().root, 0)
)",
                            {std::to_string(pid), std::to_string(timeout_seconds)},
                            std::chrono::seconds(timeout_seconds) + kXClientLimit);
    EXPECT_EQ(result.status, 0) << result.err;
    // Ids are printed in decimal without leading zeros, so output starting with "0" can only be
    // the script's answer for no window.
    if (result.out.starts_with("0")) {
        ADD_FAILURE() << "no window of process " << pid << "; the display holds:\n" << result.err;
    }
    // A script that died before printing leaves nothing to parse; stoul then throws and the caller
    // gets 0, the same value as for no window.
    try {
        return std::stoul(result.out);
    } catch (const std::exception&) {
        return 0;
    }
}

std::string xprop(unsigned long window, const std::vector<std::string>& properties) {
    std::vector<std::string> argv = {"xprop", "-id", std::to_string(window)};
    argv.insert(argv.end(), properties.begin(), properties.end());
    const RunResult result = run_x_client(argv);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

bool screenshot_window(unsigned long window, const std::filesystem::path& png) {
    // import waits without end for an event of a window that is destroyed
    // while it reads it (its program died): a capture taking longer fails.
    const RunResult result =
        run_x_client({"import", "-window", std::to_string(window), png.string()}, std::chrono::seconds(30));
    EXPECT_EQ(result.status, 0) << result.err;
    return result.status == 0;
}

// True means that the script ran through, not that the window closed; window_gone tells that. The
// status is returned without an expectation, so a failed request does not fail the test by itself.
bool request_close(unsigned long window) {
    const RunResult result = run_python_x_client(
        std::string(kDisplayScript) + std::string(kDeleteWindowScript) + "send_delete(int(sys.argv[1]))\n",
        {std::to_string(window)});
    return result.status == 0;
}

// The exit status carries the answer: 0 for gone, 1 for still there. Python also exits with 1 on
// an uncaught exception, so a script that cannot reach the display reads as a window that still
// exists.
bool window_gone(unsigned long window) {
    const RunResult result =
        run_python_x_client(std::string(kDisplayScript) + std::string(kDeleteWindowScript) +
                                "sys.exit(0 if gone(int(sys.argv[1])) else 1)\n",
                            {std::to_string(window)});
    return result.status == 0;
}

bool close_dropping_edits(unsigned long window) {
    // A window that vanished before the request counts as a good send; otherwise send_until would
    // stop with false although the goal was reached. Each look starts a Python process, so looks
    // come further apart than `look_every`.
    return send_until([&] { return request_close(window) || window_gone(window); },
                      [&] { return window_gone(window); },
                      SendPace{.again_after = std::chrono::seconds(2), .limit = std::chrono::seconds(180)});
}

namespace {

// A text cursor's pixels: a line a font high, smoothed.
constexpr int kCursorPixels = 80;

// Written as "x,y,width,height", the order in which the script of pixels_apart splits it.
std::string box_argument(const PixelBox& box) {
    return std::to_string(box.x) + "," + std::to_string(box.y) + "," + std::to_string(box.width) + "," +
           std::to_string(box.height);
}

} // namespace

// Counts the pixels whose red, green or blue differs, through a mask that starts as `within` (or
// the whole picture) and then loses each box of `left_out`, so an exclusion wins where boxes
// overlap. A missing file or differing sizes give 10^9, which reads as entirely different. Edges
// are clamped at 0: a box with x = -5 and width 20 covers columns 0 to 14, where a bare negative
// index would count from the right edge.
int pixels_apart(const std::filesystem::path& a, const std::filesystem::path& b,
                 std::optional<PixelBox> within, const std::vector<PixelBox>& left_out) {
    std::vector<std::string> args{a.string(), b.string(), within ? box_argument(*within) : "all"};
    for (const PixelBox& box : left_out) {
        args.push_back(box_argument(box));
    }
    const RunResult counted = run_python(R"PY(
import os, sys
import numpy as np
from PIL import Image

if not (os.path.exists(sys.argv[1]) and os.path.exists(sys.argv[2])):
    print(10**9)
    sys.exit(0)
x = np.asarray(Image.open(sys.argv[1]).convert("RGB"))
y = np.asarray(Image.open(sys.argv[2]).convert("RGB"))
if x.shape != y.shape:
    print(10**9)
    sys.exit(0)
counted = np.zeros(x.shape[:2], dtype=bool)
if sys.argv[3] == "all":
    counted[:, :] = True
else:
    bx, by, bw, bh = (int(v) for v in sys.argv[3].split(","))
    counted[max(by, 0):max(by + bh, 0), max(bx, 0):max(bx + bw, 0)] = True
for box in sys.argv[4:]:
    bx, by, bw, bh = (int(v) for v in box.split(","))
    counted[max(by, 0):max(by + bh, 0), max(bx, 0):max(bx + bw, 0)] = False
differ = (x[..., 0] != y[..., 0]) | (x[..., 1] != y[..., 1]) | (x[..., 2] != y[..., 2])
print(int((differ & counted).sum()))
)PY",
                                         args);
    EXPECT_EQ(counted.status, 0) << counted.err;
    return std::atoi(counted.out.c_str());
}

StillWindow::StillWindow(std::string window, std::filesystem::path folder)
    : window_(std::move(window)), folder_(std::move(folder)) {}

// Captures the window until two captures in a row differ by at most kCursorPixels, so a blinking
// text cursor does not count as movement: 60 differing pixels are still, 500 are not. With
// `changed`, the still picture must also differ from the last settled one by more than that, which
// keeps the old picture from passing before the step has taken effect.
bool StillWindow::settle(const std::string& step, bool changed) {
    namespace fs = std::filesystem;
    const fs::path before = folder_ / (step + "_before.png");
    const fs::path now = folder_ / (step + ".png");
    const fs::path settled = folder_ / "settled.png";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool first = true;
    while (std::chrono::steady_clock::now() < deadline) {
        // The last capture becomes the earlier one of the pair before import overwrites it.
        if (!first) {
            fs::copy_file(now, before, fs::copy_options::overwrite_existing);
        }
        if (run_x_client({"import", "-window", window_, now.string()}).status != 0) {
            // After a failed capture the file cannot be relied on as half of a pair, so the
            // comparison starts over with two new captures.
            first = true;
            continue;
        }
        const bool still = !first && pixels_apart(before, now) <= kCursorPixels;
        first = false;
        // On the first call in a fresh folder there is no settled.png; pixels_apart then gives
        // 10^9 and `changed` holds.
        if (still && (!changed || pixels_apart(settled, now) > kCursorPixels)) {
            // Kept as the reference for the next settle, so steps have to be settled in the order
            // they happen.
            fs::copy_file(now, settled, fs::copy_options::overwrite_existing);
            return true;
        }
    }
    ADD_FAILURE() << "the window " << window_ << " did not settle after " << step;
    return false;
}

// The client does its slow work, starting Python, connecting and finding the window, ahead of
// send(), leaving only a line on standard input to trigger the message. If the window found early
// is gone by then, the script looks for another of the same process.
PendingClose::PendingClose(int pid)
    : client_(
          {kPython3, "-c",
           std::string(kDisplayScript) + std::string(kWindowOfScript) + std::string(kDeleteWindowScript) + R"(
# Connected, and the window looked for while the line has not come, so that
# the message goes at once when it does; an input that ends without the
# line sends nothing.
import select
pid = int(sys.argv[1])
found = window_of(pid)
while not found and not select.select([sys.stdin], [], [], 0.05)[0]:
    found = window_of(pid)
if sys.stdin.readline() != 'close\n':
    sys.exit(0)
if found and gone(found):
    found = window_of(pid)
deadline = time.monotonic() + float(sys.argv[2])
while not found and time.monotonic() < deadline:
    time.sleep(0.05)
    found = window_of(pid)
if not found:
    sys.exit('no window of process ' + sys.argv[1])
send_delete(found)
)",
           std::to_string(pid), std::to_string(kXClientLimit.count())}) {}

bool PendingClose::send() {
    // The newline matters: the script compares the whole line with 'close\n' and exits without
    // sending on anything else.
    if (!client_.write_stdin("close\n")) {
        return false;
    }
    // Closing the input makes this object good for one send. The wait then gives the script's
    // status, which is non-zero when no window turned up in time.
    client_.close_stdin();
    return client_.wait() == 0;
}

} // namespace test_support
