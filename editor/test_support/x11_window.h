// Looking at the editor's window on the X server of a windowed test (the
// test runs under xvfb-run): finding it, reading its properties with xprop,
// taking its picture and asking it to close as a window manager would.
#pragma once

#include "test_support/process.h"

#include <chrono>
#include <filesystem>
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
// waiting up to `timeout_seconds` for it to appear; 0 when none did.
unsigned long wait_for_window(int pid, int timeout_seconds = 60);

// `xprop -id ID PROPERTY...`: the tool's own text.
std::string xprop(unsigned long window, const std::vector<std::string>& properties);

// The window's pixels as the X server holds them, whichever API drew them,
// written to the PNG `png` (ImageMagick's import reads the window). A failure
// fails the test and gives false.
bool screenshot_window(unsigned long window, const std::filesystem::path& png);

// Sends WM_DELETE_WINDOW, the close button's message; false when the window
// is gone.
bool request_close(unsigned long window);

// Closes the editor's window whether or not it holds unsaved edits: the
// close message, sent again while the window stays (the editor asks about
// its edits first, and a second close while it asks closes), up to ten
// times a second apart. False when the window is still there after that.
bool close_dropping_edits(unsigned long window);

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
