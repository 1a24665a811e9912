// The repaint handle on SDL's real event queue (no display needed): one
// wake-up per frame however many threads ask, none after the window closed.
#include "editor/ui/platform/repaint_handle.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

int queued(std::uint32_t type) {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
}

TEST(RepaintHandle, OneWakeUpPerFrameFromAnyThread) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const std::uint32_t type = SDL_RegisterEvents(1);
    const auto handle = editor::ui::RepaintHandle::for_window(type);

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([copy = handle] {
            for (int j = 0; j < 100; ++j) {
                copy.request();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(queued(type), 1);

    // The window takes the event and starts a frame: the next request posts again.
    SDL_FlushEvent(type);
    handle.request(); // before the frame started: already pending, nothing posted
    EXPECT_EQ(queued(type), 0);
    handle.frame_started();
    handle.request();
    handle.request();
    EXPECT_EQ(queued(type), 1);

    SDL_FlushEvent(type);
    handle.frame_started();
    handle.window_closed();
    handle.request();
    EXPECT_EQ(queued(type), 0);
    editor::ui::RepaintHandle().request(); // a handle of no window does nothing
    SDL_Quit();
}

} // namespace
