// The menu strip and the settings dialog in a real window on the X server,
// in English and Vietnamese: xdotool opens the File menu and moves the
// pointer down it until the Import/Export sub-menu opens, then each settings
// page is shown. The pictures are kept in the build folder (captures/) to be
// looked at.
#include "editor/ui/application/menu_strip.h"
#include "editor/ui/platform/png_file.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/settings/settings_dialog.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"
#include "test_support/build_paths.h"
#include "test_support/gui/x11_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <variant>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kCategoryNames[] = {"general",   "defaults", "visuals", "rendering",
                                               "synthesis", "editor",   "keybinds"};

// What the frame shows the driving thread.
struct Shared {
    std::atomic<int> file_x{-1}, file_y{-1};
    std::atomic<int> popup_x{-1}, popup_top{-1}, popup_bottom{-1};
    std::atomic<bool> menu_open{false};
    std::atomic<bool> submenu_open{false};
    std::atomic<bool> menu_captured{false};
    std::atomic<bool> menu_closed_by_key{false};
    std::atomic<bool> failed{false}; // set after the driver's failure text
};

bool wait_until(const std::atomic<bool>& flag, bool value, milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (flag.load() != value) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    (void)test_support::run(argv);
}

// Opens File, walks down it until the sub-menu opens, waits for the
// picture, then presses Escape.
void drive_menus(Shared& shared, std::string& failure) {
    const unsigned long window = test_support::wait_for_window(getpid());
    if (window == 0) {
        failure = "no window";
        return;
    }
    const std::string id = std::to_string(window);
    while (shared.file_x.load() < 0) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    xdotool({"mousemove", "--window", id, std::to_string(shared.file_x.load()),
             std::to_string(shared.file_y.load()), "click", "1"});
    if (!wait_until(shared.menu_open, true, milliseconds(5000))) {
        failure = "File did not open";
        return;
    }
    while (shared.popup_top.load() < 0) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    for (int y = shared.popup_top.load() + 4; y < shared.popup_bottom.load() && !shared.submenu_open.load();
         y += 3) {
        xdotool({"mousemove", "--window", id, std::to_string(shared.popup_x.load()), std::to_string(y)});
        std::this_thread::sleep_for(milliseconds(40));
    }
    if (!wait_until(shared.submenu_open, true, milliseconds(2000))) {
        failure = "the Import/Export sub-menu did not open";
        return;
    }
    if (!wait_until(shared.menu_captured, true, milliseconds(10000))) {
        failure = "no picture of the menu";
        return;
    }
    xdotool({"key", "--window", id, "Escape"});
}

void capture_language(settings::UiLanguage language, std::string_view tag) {
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(folder);
    Shared shared;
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
        auto fonts = install_fonts(*ImGui::GetIO().Fonts);
        if (!fonts) {
            return std::unexpected(fonts.error());
        }
        apply_light_theme(ImGui::GetStyle());
        return [&](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = milliseconds(16);
            for (const InputEvent& event : input.events) {
                const auto* shot = std::get_if<ScreenshotTaken>(&event);
                if (shot == nullptr || !shot->image) {
                    continue;
                }
                const std::string name =
                    stage == 0 ? fmt::format("menu_file_submenu_{}.png", tag)
                               : fmt::format("settings_{}_{}.png", kCategoryNames[stage - 1], tag);
                if (auto done = write_png_file(folder / name, *shot->image); done) {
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
            if (open) {
                shared.popup_x = static_cast<int>(file->Pos.x + 30);
                shared.popup_top = static_cast<int>(file->Pos.y);
                shared.popup_bottom = static_cast<int>(file->Pos.y + file->Size.y);
            }
            ImGuiWindow* submenu = ImGui::FindWindowByName("##Menu_01");
            shared.submenu_open = submenu != nullptr && submenu->Active;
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
                settings::store_settings_category(static_cast<settings::SettingsCategory>(stage - 1));
                bool dialog_open = true;
                settings::SettingsPageData data;
                data.input = &input;
                data.document = app.document.get();
                data.project_stem_name = "Song";
                ImGui::SetNextWindowPos(ImVec2(120, 80), ImGuiCond_Always);
                ImGui::SetNextWindowSize(ImVec2(640, 560), ImGuiCond_Always);
                settings::show_settings_dialog(app.settings, dialog_open,
                                               settings::graphics_snapshot(app.settings), data);
                if (!shot_pending && ++frames_in_stage > 3) {
                    commands.screenshot = true;
                    shot_pending = true;
                }
            } else {
                commands.close = true;
            }
        };
    });
    driver.join();
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(shared.menu_closed_by_key);
    EXPECT_EQ(written.size(), 8u);
}

TEST(MenuSettingsCapture, FileMenuWithItsSubmenuAndEverySettingsPage) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    capture_language(settings::UiLanguage::English, "en-US");
    capture_language(settings::UiLanguage::Vietnamese, "vi-VN");
}

} // namespace
} // namespace editor::ui
