// The menu strip and the settings dialog in a real window on the X server,
// in English and Vietnamese: xdotool opens the File menu and steps the
// pointer down it until it rests on the Import/Export row, whose sub-menu
// opens, then each settings page is shown. Every step waits for a frame to
// show it, never for a fixed time, so that a machine busy with other
// windowed tests only makes the walk slower. The pictures are kept in the
// build folder (captures/) to be looked at.
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/menu_strip.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/settings/settings_dialog.h"
#include "editor/ui/test_support/test_window.h"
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
#include <functional>
#include <thread>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kSettingsCaptureNames[] = {"general",   "defaults", "visuals", "rendering",
                                                      "synthesis", "editor",   "keybinds"};

// How long the driver waits for the window to show a step: the harness's
// usual minute, for a machine busy with other windowed tests.
constexpr std::chrono::seconds kMenuStepPatience{60};

// What the frame shows the driving thread. The frame stores the flags of a
// frame before the pointer position it saw, so a driver that finds the
// pointer where it moved it reads flags of that frame or a later one.
struct MenuCaptureShared {
    std::atomic<int> file_x{-1}, file_y{-1};
    std::atomic<int> popup_x{-1}, popup_top{-1}, popup_bottom{-1};
    test_support::FramePointer pointer;
    std::atomic<bool> menu_open{false};
    std::atomic<bool> import_export_hovered{false};
    std::atomic<bool> submenu_open{false};
    std::atomic<bool> menu_captured{false};
    std::atomic<bool> menu_closed_by_key{false};
    std::atomic<bool> failed{false};      // set after the driver's failure text
    std::atomic<bool> window_gone{false}; // the window loop returned
};

// Polls `done` until it holds; false when the window is gone or the
// patience ran out first.
bool wait_for_menu_step(const MenuCaptureShared& shared, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kMenuStepPatience;
    while (!done()) {
        if (shared.window_gone.load() || std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// Opens File, steps the pointer down it until it rests on the Import/Export
// row (each position seen by a frame before the next), waits for the
// sub-menu and its picture, then presses Escape.
void drive_menus(MenuCaptureShared& shared, std::string& failure) {
    const unsigned long window = test_support::wait_for_window(getpid());
    if (window == 0) {
        failure = "no window";
        return;
    }
    if (!shared.pointer.frames_run() ||
        !wait_for_menu_step(shared, [&] { return shared.file_x.load() >= 0; })) {
        failure = "the menu strip was not drawn";
        return;
    }
    if (!shared.pointer.click_in(window, shared.file_x.load(), shared.file_y.load())) {
        failure = "no frame took a click on File";
        return;
    }
    if (!wait_for_menu_step(shared,
                            [&] { return shared.menu_open.load() && shared.popup_top.load() >= 0; })) {
        failure = "File did not open";
        return;
    }
    const int x = shared.popup_x.load();
    bool on_row = false;
    for (int y = shared.popup_top.load() + 4; y < shared.popup_bottom.load() && !on_row; y += 3) {
        if (!shared.pointer.move_in(window, x, y)) {
            failure = fmt::format("no frame saw the pointer at ({}, {})", x, y);
            return;
        }
        on_row = shared.import_export_hovered.load() || shared.submenu_open.load();
    }
    if (!on_row) {
        failure = "the pointer went down File without hovering the Import/Export row";
        return;
    }
    if (!wait_for_menu_step(shared, [&] { return shared.submenu_open.load(); })) {
        failure = "the Import/Export sub-menu did not open";
        return;
    }
    if (!wait_for_menu_step(shared, [&] { return shared.menu_captured.load(); })) {
        failure = "no picture of the menu";
        return;
    }
    if (!shared.pointer.key_in(window, "Escape", SDL_SCANCODE_ESCAPE)) {
        failure = "no frame took Escape";
    }
}

void capture_menus_and_settings(settings::UiLanguage language, std::string_view tag) {
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(folder);
    MenuCaptureShared shared;
    std::string failure;
    VelmoraApp app;
    app.settings.language = language;
    app.settings.autosave = false;
    ViewportCommands none;
    std::vector<std::string> written;
    int stage = 0; // 0: menus; 1 + k: settings category k; 8: done
    int frames_in_stage = 0;
    bool shot_pending = false;
    std::thread driver([&] {
        drive_menus(shared, failure);
        shared.failed = !failure.empty();
    });

    WindowOptions options;
    options.title = "menus and settings";
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = milliseconds(16);
            if (shot_pending) {
                const std::string name =
                    stage == 0 ? fmt::format("menu_file_submenu_{}.png", tag)
                               : fmt::format("settings_{}_{}.png", kSettingsCaptureNames[stage - 1], tag);
                if (const auto saved = test_support::save_screenshot(input, folder / name)) {
                    if (*saved) {
                        written.push_back(name);
                    }
                    shot_pending = false;
                    if (stage == 0) {
                        shared.menu_captured = true;
                    } else {
                        ++stage;
                        frames_in_stage = 0;
                    }
                }
            }
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(input.display_width, 40));
            ImGui::Begin("menu", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
            if (ImGui::BeginMenuBar()) {
                const ImVec2 start = ImGui::GetCursorScreenPos();
                menustrip(app, none);
                shared.file_x = static_cast<int>(start.x + 16);
                shared.file_y = static_cast<int>(start.y + ImGui::GetFontSize() * 0.5f);
                ImGui::EndMenuBar();
            }
            ImGui::End();
            ImGuiWindow* file = ImGui::FindWindowByName("##Menu_00");
            const bool open = file != nullptr && file->Active;
            shared.menu_open = open;
            // A drop-down is laid out, and shown, from its second frame on.
            if (open && !file->Hidden) {
                shared.popup_x = static_cast<int>(file->Pos.x + 30);
                shared.popup_top = static_cast<int>(file->Pos.y);
                shared.popup_bottom = static_cast<int>(file->Pos.y + file->Size.y);
                const ImGuiID row = ImHashStr("###menu-import-export", 0, file->ID);
                shared.import_export_hovered = ImGui::GetCurrentContext()->HoveredId == row;
            }
            ImGuiWindow* submenu = ImGui::FindWindowByName("##Menu_01");
            shared.submenu_open = submenu != nullptr && submenu->Active;
            shared.pointer.record();
            if (stage == 0) {
                if (shared.submenu_open && !shot_pending && !shared.menu_captured && ++frames_in_stage > 3) {
                    commands.screenshot = true;
                    shot_pending = true;
                }
                if (shared.menu_captured && !open) {
                    shared.menu_closed_by_key = true;
                    stage = 1;
                    frames_in_stage = 0;
                }
                if (shared.failed) {
                    commands.close = true;
                }
            } else if (stage <= 7) {
                store_settings_category(static_cast<SettingsCategory>(stage - 1));
                bool dialog_open = true;
                SettingsPageData data;
                data.input = &input;
                data.document = app.document.get();
                data.project_stem_name = "Song";
                ImGui::SetNextWindowPos(ImVec2(120, 80), ImGuiCond_Always);
                ImGui::SetNextWindowSize(ImVec2(640, 560), ImGuiCond_Always);
                show_settings_dialog(app.settings, dialog_open, graphics_snapshot(app.settings), data);
                if (!shot_pending && ++frames_in_stage > 3) {
                    commands.screenshot = true;
                    shot_pending = true;
                }
            } else {
                commands.close = true;
            }
        };
    });
    shared.window_gone = true;
    driver.join();
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(shared.menu_closed_by_key);
    EXPECT_EQ(written.size(), 8u);
}

TEST(MenuSettingsCapture, FileMenuWithItsSubmenuAndEverySettingsPage) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    capture_menus_and_settings(settings::UiLanguage::English, "en-US");
    capture_menus_and_settings(settings::UiLanguage::Vietnamese, "vi-VN");
}

} // namespace
} // namespace editor::ui
