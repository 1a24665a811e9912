// Watching a process's window on the test's X server (DISPLAY) for its
// first frame, with Xlib directly, so that it can look every half
// millisecond: when the window was mapped and when it first showed a pixel
// that is not black (a window nothing has drawn into is black).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace test_support {

struct FirstFrameWatch {
    unsigned long window = 0; // 0: none was found
    std::optional<std::chrono::steady_clock::time_point> mapped;
    std::optional<std::chrono::steady_clock::time_point> shown;
    std::string error; // the display could not be opened
};

// Looks for the top-level window of `pid` (by _NET_WM_PID) until it shows a
// frame, `running` turns false or `limit` passes.
FirstFrameWatch watch_first_frame(pid_t pid, const std::function<bool()>& running,
                                  std::chrono::steady_clock::time_point limit);

} // namespace test_support
