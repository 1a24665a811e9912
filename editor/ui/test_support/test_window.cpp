#include "editor/ui/test_support/test_window.h"

#include "editor/test_support/x11_window.h"
#include "editor/ui/platform/png_file.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"
#include "test_support/process.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>

namespace test_support {

std::expected<void, std::string> set_up_editor_look() {
    auto fonts = editor::ui::install_fonts(*ImGui::GetIO().Fonts);
    if (!fonts) {
        return std::unexpected(fonts.error());
    }
    editor::ui::apply_light_theme(ImGui::GetStyle());
    return {};
}

std::optional<std::expected<void, std::string>> save_screenshot(const editor::ui::FrameInput& input,
                                                                const std::filesystem::path& png) {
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
    std::fprintf(stderr, "the window's loop did not end within %lld s (%s): the test ends here\n",
                 static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(limit).count()),
                 what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void FramePointer::record() {
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMousePosValid()) {
        x_ = static_cast<int>(io.MousePos.x);
        y_ = static_cast<int>(io.MousePos.y);
    }
    primary_down_ = io.MouseDown[ImGuiMouseButton_Left];
}

bool FramePointer::move_in(unsigned long window, int x, int y) const {
    const RunResult moved = run_x_client(
        {"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
    return moved.status == 0 && wait_until([&] { return at(x, y); }, kFrameStepLimit);
}

bool FramePointer::press(bool down) const {
    const RunResult pressed = run_x_client({"xdotool", down ? "mousedown" : "mouseup", "1"});
    return pressed.status == 0 && wait_until([&] { return primary_down() == down; }, kFrameStepLimit);
}

} // namespace test_support
