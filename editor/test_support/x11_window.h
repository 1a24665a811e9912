// Looking at the editor's window on the X server of a windowed test (the
// test runs under xvfb-run): finding it, reading its properties with xprop
// and asking it to close as a window manager would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The id of a top-level window of the process `pid` (by _NET_WM_PID),
// waiting up to `timeout_seconds` for it to appear; 0 when none did.
unsigned long wait_for_window(int pid, int timeout_seconds = 60);

// `xprop -id ID PROPERTY...`: the tool's own text.
std::string xprop(unsigned long window, const std::vector<std::string>& properties);

// Sends WM_DELETE_WINDOW, the close button's message; false when the window
// is gone.
bool request_close(unsigned long window);

// Closes the editor's window whether or not it holds unsaved edits: the
// close message, sent again while the window stays (the editor asks about
// its edits first, and a second close while it asks closes), up to ten
// times a second apart. False when the window is still there after that.
bool close_dropping_edits(unsigned long window);

} // namespace test_support
