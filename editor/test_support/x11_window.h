// Looking at the editor's window on the X server of a windowed test (the
// test runs under xvfb-run): finding it, reading its properties with xprop,
// taking its picture and asking it to close as a window manager would.
#pragma once

#include "test_support/process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// How long one X client (xdotool, xprop, a python3-xlib script) may run: far
// more than it needs on a loaded machine, and short enough that one left
// waiting on a server that no longer answers fails the test in seconds.
inline constexpr std::chrono::seconds kXClientLimit{20};

// Runs the X client `argv` on the test's display, killed after `limit`; one
// killed so fails the test, naming the command. Its status is the caller's
// to judge (xdotool search, for one, fails while it finds nothing).
RunResult run_x_client(const std::vector<std::string>& argv, std::chrono::milliseconds limit = kXClientLimit);

// The id of a top-level window of the process `pid` (by _NET_WM_PID),
// waiting up to `timeout_seconds` for it to appear (the sanitized editor's
// start on a loaded machine); 0 when none did.
unsigned long wait_for_window(int pid, int timeout_seconds = 180);

// `xprop -id ID PROPERTY...`: the tool's own text.
std::string xprop(unsigned long window, const std::vector<std::string>& properties);

// The window's pixels as the X server holds them, whichever API drew them,
// written to the PNG `png` (ImageMagick's import reads the window). A failure
// fails the test and gives false.
bool screenshot_window(unsigned long window, const std::filesystem::path& png);

// xdotool with `args` on the test's display, under kXClientLimit; a failure
// fails the test. Whether it succeeded.
bool xdotool(const std::vector<std::string>& args);

// Sends WM_DELETE_WINDOW, the close button's message, once; false when the
// window is gone. For a test of what one close message does.
bool request_close(unsigned long window);

// Whether the window no longer exists.
bool window_gone(unsigned long window);

// Closes the editor's window whether or not it holds unsaved edits: the
// close message, sent again while the window stays (the editor asks about
// its edits first, and a second close while it asks closes), for up to three
// minutes: the window goes once the editor has stopped its threads and its
// engine child, which a loaded machine stretches. False when the window is
// still there after that.
bool close_dropping_edits(unsigned long window);

// A rectangle of a picture, in pixels from its top left corner.
struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The number of pixels in which two pictures (PNG files, as PIL reads them)
// differ: inside `within` when given, leaving out those in the `left_out`
// boxes. All of them (10^9) when a picture is missing or their sizes differ.
int pixels_apart(const std::filesystem::path& a, const std::filesystem::path& b,
                 std::optional<PixelBox> within = std::nullopt, const std::vector<PixelBox>& left_out = {});

// Another program's window (a file dialog) as a test sees it settle
// between its keys: pictures taken with ImageMagick's import into `folder`
// until two in a row differ in no more pixels than a blinking text cursor
// covers.
class StillWindow {
public:
    StillWindow(std::string window, std::filesystem::path folder);

    // Pictures the window until it is still and, with `changed`, differs by
    // more than a cursor from where the last settle() left it (a key's
    // effect has shown); false, failing the test, when that took more than
    // a minute. The picture is kept as `step`.png.
    bool settle(const std::string& step, bool changed);

private:
    std::string window_;
    std::filesystem::path folder_;
};

// A close made ready before its moment: an X client, started and connected
// to the display at construction, that sends WM_DELETE_WINDOW to the window
// of the process `pid` once send() is called, so that no program start lies
// between the moment a test waits for and the message. Dropped unsent, it
// sends nothing.
class PendingClose {
public:
    explicit PendingClose(int pid);

    // Sends the message, the window looked for first (for up to
    // kXClientLimit); false when the process shows none, or the client failed.
    bool send();

private:
    Child client_;
};

} // namespace test_support
