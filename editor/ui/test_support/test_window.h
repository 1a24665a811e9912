// What the window tests that draw editor parts in a window of their own share:
// the editor's fonts and light theme, the screenshot a frame may bring, and
// for a thread that drives the window with xdotool, what the frames took of
// the pointer and the keys: each step of input goes again until a frame has
// taken it, and the next goes only then, never after a fixed time.
#pragma once

#include "editor/ui/platform/frame_input.h"

#include <array>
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
inline constexpr std::chrono::seconds kFrameStepLimit{60};

// How long a test window may take from its appearance to its first frame:
// the fonts are installed in between, which a loaded machine can stretch
// to a minute or more.
inline constexpr std::chrono::seconds kFirstFrameLimit{180};

// For a test window's driving thread once it is done: waits up to `limit`
// for the window's loop to end (`closed`), and otherwise ends the test
// program with `what` on its standard error. A loop held where the test
// cannot reach it -- in the window's start, inside a frame -- would keep the
// test until the test runner's own limit.
void end_unless_closed(const std::atomic<bool>& closed, std::chrono::milliseconds limit,
                       const std::string& what);

// What the frames of a test window took of the pointer and the keys: written
// in each frame (record), read by the driving thread, which sends each input
// until a frame took it.
class FramePointer {
public:
    // Called inside a frame, after its input was fed to the toolkit.
    void record();

    // Whether a frame has run, waiting up to kFirstFrameLimit for one. The
    // input below is sent only then: the bounds of its steps start there.
    bool frames_run() const;

    bool at(int x, int y) const { return x_ == x && y_ == y; }
    bool primary_down() const { return primary_down_; }
    // How many frames took a press of the key at `scancode` (SDL's).
    int presses(int scancode) const;

    // xdotool moves the pointer to (x, y) of `window`, again until a frame
    // took it there; false when none did within kFrameStepLimit.
    bool move_in(unsigned long window, int x, int y) const;
    // xdotool presses or releases the first button, again until a frame
    // took it (the X server drops a press of a button that is down and a
    // release of one that is up); false when none did within kFrameStepLimit.
    bool press(bool down) const;
    // A click of the first button at (x, y) of `window`: the move, the
    // press and the release, each sent until a frame took it.
    bool click_in(unsigned long window, int x, int y) const;
    // xdotool types the key `name` (xdotool's) into `window` once, and again
    // only when no frame took its press (SDL's `scancode`) within
    // kFrameStepLimit: the frames run on their own, so a press none took by
    // then never came; false when none took one within twice that.
    bool key_in(unsigned long window, const std::string& name, int scancode) const;

private:
    std::atomic<int> x_{-1};
    std::atomic<int> y_{-1};
    std::atomic<bool> primary_down_{false};
    std::array<std::atomic<int>, 512> presses_{};
    std::atomic<bool> frames_run_{false};
};

} // namespace test_support
