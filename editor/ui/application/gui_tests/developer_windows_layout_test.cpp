// F12 in a real window on the X server, typed with xdotool, in English and in
// Vietnamese: the application's key pass opens the developer tools window
// and the debug window as the frame draws them, the debug window first
// placed at (280, 80) and drawn after the developer tools, over its right
// edge, with the developer tools' whole frame-time line on show in the
// window's first size. The pictures are kept in the build folder (captures/)
// to be looked at.
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/key_dispatch.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/platform/png_file.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/dev_tools/dev_tools_view.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <SDL_scancode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <variant>

namespace editor::ui {
namespace {

// What a window and the areas inside it drew in this frame so far, without
// spaces and line breaks (a wrapped line breaks where the width ends).
std::string window_text(const ImGuiWindow& root) {
    std::string text;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (window->Active && window->RootWindow == &root) {
            text += test_support::drawn_text(*window->DrawList, *ImGui::GetIO().Fonts);
        }
    }
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

void check_developer_windows(settings::UiLanguage language, std::string_view tag) {
    const std::filesystem::path captures = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(captures);
    VelmoraApp app;
    app.settings.language = language;
    app.settings.autosave = false;
    std::atomic<bool> seen{false};
    std::atomic<bool> typed{false}; // the driver is done
    test_support::FramePointer pointer;
    // F12, typed again only when no frame took it (it toggles the windows).
    std::thread driver([&] {
        const unsigned long window = test_support::wait_for_window(getpid());
        if (window != 0 && pointer.move_in(window, 600, 400)) {
            (void)pointer.key_in(window, "F12", SDL_SCANCODE_F12);
        }
        typed = true;
    });
    std::optional<std::chrono::steady_clock::time_point> typed_at;

    ImRect debug_rect;
    ImRect tools_rect;
    bool debug_after_tools = false;
    std::string tools_text;
    std::string frame_line;
    int frames_open = 0;
    bool shot_pending = false;
    WindowOptions options;
    options.title = fmt::format("developer windows {}", tag);
    options.width = 1100;
    options.height = 700;
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = std::chrono::milliseconds(16);
            if (test_support::save_screenshot(input,
                                              captures / fmt::format("developer_windows_{}.png", tag))) {
                commands.close = true;
            }
            // Given up a step's time after the driver was done.
            if (typed && !typed_at) {
                typed_at = std::chrono::steady_clock::now();
            }
            if (typed_at && std::chrono::steady_clock::now() - *typed_at > test_support::kFrameStepLimit) {
                commands.close = true;
            }
            pointer.record();
            // A steady frame time, so that the line carries every figure.
            app.frame_ms.record(input.time, 16.25f);
            dispatch_key_bindings(app, input, commands);
            if (!app.dev_tools_open) {
                return;
            }
            app.show_developer_windows();
            app.show_render_log();
            ImGuiWindow* debug = ImGui::FindWindowByName("###velmora_debug");
            ImGuiWindow* tools = ImGui::FindWindowByName("###velmora_dev_tools");
            if (debug == nullptr || tools == nullptr || ++frames_open < 6 || shot_pending) {
                return;
            }
            debug_rect = debug->Rect();
            tools_rect = tools->Rect();
            const ImVector<ImGuiWindow*>& order = ImGui::GetCurrentContext()->Windows;
            debug_after_tools =
                order.index_from_ptr(order.find(debug)) > order.index_from_ptr(order.find(tools));
            tools_text = window_text(*tools);
            frame_line = dev_tools::frame_time_line(app.frame_ms).value_or("");
            std::erase(frame_line, ' ');
            seen = true;
            commands.screenshot = true;
            shot_pending = true;
        };
    });
    driver.join();
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_TRUE(seen) << "F12 opened no developer windows";
    EXPECT_EQ(debug_rect.Min.x, 280.0f);
    EXPECT_EQ(debug_rect.Min.y, 80.0f);
    EXPECT_EQ(tools_rect.Min.x, 12.0f);
    EXPECT_EQ(tools_rect.GetWidth(), 280.0f);
    EXPECT_TRUE(debug_after_tools) << "the debug window is drawn over the developer tools";
    ASSERT_FALSE(frame_line.empty());
    EXPECT_NE(tools_text.find(frame_line), std::string::npos) << frame_line << " in " << tools_text;
}

TEST(DeveloperWindowsLayout, F12OpensBothSideBySideWithTheWholeFrameLine) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    check_developer_windows(settings::UiLanguage::English, "en-US");
    check_developer_windows(settings::UiLanguage::Vietnamese, "vi-VN");
}

} // namespace
} // namespace editor::ui
