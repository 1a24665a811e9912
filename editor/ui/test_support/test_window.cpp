/*
 * Prepares a test window's look and drives its input in a closed loop. The window's frames call
 * record, which publishes the pointer, button and key presses through atomics; the driving thread
 * sends xdotool commands and reads those atomics until a frame shows the effect. Each sending
 * method first waits for a frame to have run, and a click chains move, press and release in that
 * order. The polling helper also serves to bound the wait for the window's loop to end.
 */
#include "editor/ui/test_support/test_window.h"

#include "editor/test_support/send_until.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/platform/png_file.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"
#include "test_support/process.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace test_support {

std::expected<void, std::string> set_up_editor_look() {
    // Works on the current toolkit context, which must exist by now; on failure the style is left
    // untouched.
    auto fonts = editor::ui::install_fonts(*ImGui::GetIO().Fonts);
    if (!fonts) {
        return std::unexpected(fonts.error());
    }
    editor::ui::apply_light_theme(ImGui::GetStyle());
    return {};
}

std::optional<std::expected<void, std::string>> save_screenshot(const editor::ui::FrameInput& input,
                                                                const std::filesystem::path& png) {
    // The first screenshot that carries an image is written and ends the search; one without an
    // image is passed over.
    for (const editor::ui::InputEvent& event : input.events) {
        const auto* shot = std::get_if<editor::ui::ScreenshotTaken>(&event);
        if (shot != nullptr && shot->image) {
            return editor::ui::write_png_file(png, *shot->image);
        }
    }
    return std::nullopt;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once even with a limit of
    // zero. A slow `done` can overrun the limit, as the clock is read only between calls.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void end_unless_closed(const std::atomic<bool>& closed, std::chrono::milliseconds limit,
                       const std::string& what) {
    if (wait_until([&] { return closed.load(); }, limit)) {
        return;
    }
    // Rounded up to whole seconds: a limit of 1500 ms is reported as 2 s.
    std::fprintf(stderr, "the window's loop did not end within %lld s (%s): the test ends here\n",
                 static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(limit).count()),
                 what.c_str());
    std::fflush(stderr);
    // Ends the process without running destructors or exit handlers, which a stuck loop could
    // block; hence the explicit flush before it.
    std::_Exit(1);
}

void FramePointer::record() {
    const ImGuiIO& io = ImGui::GetIO();
    // Without a valid position the toolkit holds a huge negative value that does not fit an int,
    // so the last known position is kept.
    if (ImGui::IsMousePosValid()) {
        x_ = static_cast<int>(io.MousePos.x);
        y_ = static_cast<int>(io.MousePos.y);
    }
    primary_down_ = io.MouseDown[ImGuiMouseButton_Left];
    // Set after the position and button, so a thread that sees it true also sees those from the
    // first frame.
    frames_run_ = true;
    // A key's down time is zero in the frame that took its press.
    for (std::size_t key = 0; key < presses_.size(); ++key) {
        // Counting presses, not storing the key's state, keeps a tap visible even if it was
        // released before the driving thread looked.
        if (io.KeysDown[key] && io.KeysDownDuration[key] == 0.0f) {
            ++presses_[key];
        }
    }
}

bool FramePointer::frames_run() const {
    return wait_until([&] { return frames_run_.load(); }, kFirstFrameLimit);
}

// A scancode outside the table reads as 0, so key_in would never see its count grow.
int FramePointer::presses(int scancode) const {
    return scancode >= 0 && scancode < static_cast<int>(presses_.size())
               ? presses_[static_cast<std::size_t>(scancode)].load()
               : 0;
}

bool FramePointer::move_in(unsigned long window, int x, int y) const {
    const std::string id = std::to_string(window);
    bool again = false;
    return frames_run() &&
           send_until(
               [&] {
                   // The pointer where it was asked to be makes no motion: it
                   // steps aside first when the move goes again.
                   std::vector<std::string> args;
                   // The first send is a plain move to, say, (100, 50); each later one chains two
                   // moves in a single xdotool call, to (101, 50) and then (100, 50).
                   if (std::exchange(again, true)) {
                       args = {"mousemove", "--window", id, std::to_string(x + 1), std::to_string(y)};
                   }
                   for (const std::string& arg : {std::string("mousemove"), std::string("--window"), id,
                                                  std::to_string(x), std::to_string(y)}) {
                       args.push_back(arg);
                   }
                   return xdotool(args);
               },
               [&] { return at(x, y); }, SendPace{.limit = kFrameStepLimit});
}

// Carries no position: the button acts wherever the pointer is, so move_in has to come first.
bool FramePointer::press(bool down) const {
    return frames_run() && send_until(
                               [&] {
                                   return xdotool({down ? "mousedown" : "mouseup", "1"});
                               },
                               [&] { return primary_down() == down; }, SendPace{.limit = kFrameStepLimit});
}

bool FramePointer::click_in(unsigned long window, int x, int y) const {
    // Stops at the first step that fails, so a failed move sends no press.
    return move_in(window, x, y) && press(true) && press(false);
}

bool FramePointer::key_in(unsigned long window, const std::string& name, int scancode) const {
    // Read before sending, so earlier presses do not count: from 2, only a count of 3 or more
    // proves this one arrived.
    const int before = presses(scancode);
    // The long wait before resending matters because a repeated key would be typed twice, while a
    // repeated move ends at the same point.
    return frames_run() && send_until(
                               [&] {
                                   return xdotool({"key", "--window", std::to_string(window), name});
                               },
                               [&] { return presses(scancode) > before; },
                               SendPace{.again_after = kFrameStepLimit, .limit = 2 * kFrameStepLimit});
}

} // namespace test_support
