/*
 * Merges repaint requests from any thread into one SDL event, through atomic flags shared by all
 * copies of a handle.
 */
#include "editor/ui/platform/repaint_handle.h"

#include <SDL_events.h>

namespace editor::ui {

void RepaintHandle::request() const {
    if (!state_ || !state_->open.load(std::memory_order_acquire)) {
        return;
    }
    // The exchange lets just one of several racing callers see false and post.
    if (state_->pending.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    SDL_Event event{};
    event.type = state_->event_type;
    SDL_PushEvent(&event);
}

RepaintHandle RepaintHandle::for_window(std::uint32_t event_type) {
    RepaintHandle handle;
    handle.state_ = std::make_shared<State>();
    handle.state_->event_type = event_type;
    return handle;
}

void RepaintHandle::frame_started() const {
    if (state_) {
        // Cleared as the frame starts, so a request made during drawing still gets another frame.
        state_->pending.store(false, std::memory_order_release);
    }
}

void RepaintHandle::window_closed() const {
    if (state_) {
        state_->open.store(false, std::memory_order_release);
    }
}

} // namespace editor::ui
