// What the window tests that draw editor parts in a window of their own share:
// the editor's fonts and light theme, the screenshot a frame may bring, and
// for a thread that drives the window with xdotool, what the frames took of
// the pointer: each step of input goes on once a frame has taken the one
// before, never after a fixed time.
#pragma once

#include "editor/ui/platform/frame_input.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

// Installs the editor's fonts into the current toolkit context and applies
// its light theme; an error names the font that failed.
std::expected<void, std::string> set_up_editor_look();

// Writes the screenshot among `input`'s events, if one came, to `png`: none
// when no screenshot came, else how the writing went.
std::optional<std::expected<void, std::string>> save_screenshot(const editor::ui::FrameInput& input,
                                                                const std::filesystem::path& png);

// Polls `done` until it holds, for at most `limit` (a bound for a loaded
// machine, not a pace); whether it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// How long a test window's frames may take to take one step of input: many
// frames on a loaded machine, and a prompt failure when none comes.
inline constexpr std::chrono::seconds kFrameStepLimit{20};

// For a test window's driving thread once it is done: waits up to `limit`
// for the window's loop to end (`closed`), and otherwise ends the test
// program with `what` on its standard error. A loop held where the test
// cannot reach it -- in the window's start, inside a frame -- would keep the
// test until the test runner's own limit.
void end_unless_closed(const std::atomic<bool>& closed, std::chrono::milliseconds limit,
                       const std::string& what);

// What the last frame of a test window took of the pointer: written in the
// frame (record), read by the driving thread.
class FramePointer {
public:
    // Called inside a frame, after its input was fed to the toolkit.
    void record();

    bool at(int x, int y) const { return x_ == x && y_ == y; }
    bool primary_down() const { return primary_down_; }

    // xdotool moves the pointer to (x, y) of `window`, and a frame takes
    // it there; false when none did within kFrameStepLimit.
    bool move_in(unsigned long window, int x, int y) const;
    // xdotool presses or releases the first button, and a frame takes it;
    // false when none did within kFrameStepLimit.
    bool press(bool down) const;

private:
    std::atomic<int> x_{-1};
    std::atomic<int> y_{-1};
    std::atomic<bool> primary_down_{false};
};

} // namespace test_support
