// Asks the window for a frame from any thread: the first request after a
// frame posts one wake-up event to the window's event queue; further requests
// before that frame add nothing. A handle whose window has closed does
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace editor::ui {

class RepaintHandle {
public:
    RepaintHandle() = default;
    void request() const;

    // For the window: a handle posting `event_type` (an SDL user event).
    static RepaintHandle for_window(std::uint32_t event_type);
    // Called by the window as each frame starts: requests from now on post
    // again.
    void frame_started() const;
    // Called by the window as it closes: requests from now on do nothing.
    void window_closed() const;

private:
    struct State {
        std::uint32_t event_type = 0;
        std::atomic<bool> pending{false};
        std::atomic<bool> open{true};
    };
    std::shared_ptr<State> state_;
};

} // namespace editor::ui
