// The window's start on the test's X server forks no process. A child
// forked while another thread of a sanitized program allocates can find the
// sanitizer's allocator locked for good, and the window tests run threads
// beside the window as it starts (their driving threads look for it and
// start X clients). SDL's start forks to launch a session bus where the
// environment names none; the tests' launcher (scripts/with-xvfb.sh) names
// one that does not exist. A suite of its own: SDL tries the bus once per
// process.
#include "editor/ui/platform/window_shell.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

namespace editor::ui {
namespace {

std::atomic<int> g_forks{0};

TEST(WindowStart, ForksNoProcess) {
    ASSERT_EQ(::pthread_atfork([] { ++g_forks; }, nullptr, nullptr), 0);
    int frames = 0;
    WindowOptions options;
    options.title = "window start";
    options.width = 320;
    options.height = 200;
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        return [&](const FrameInput&, ViewportCommands& commands) {
            ++frames;
            commands.close = true;
        };
    });
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(g_forks.load(), 0) << "the window's start forked a process";
}

} // namespace
} // namespace editor::ui
