// The action bar in a real window on the X server, as the frame draws it,
// at 1280, 1000 and 800 points in each mode, and its more-actions menu: one
// window per width, the modes stepped frame by frame, a picture of each
// state taken by the window itself. The pictures are kept in the build
// folder (captures/) to be looked at; the test checks their size and a few
// pixels of the bar's own colours.
#include "base/unicode.h"
#include "editor/test_support/editor_run.h"
#include "editor/ui/application/view/action_bar.h"
#include "editor/ui/application/view/action_bar_project.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

// One picture: the mode, and whether the more-actions menu is open.
struct BarShot {
    EditorMode mode;
    bool menu;
};

std::string bar_shot_name(int width, const BarShot& shot) {
    return fmt::format("action_bar_{}_{}{}.png", width, base::ascii_lowercase(editor_mode_name(shot.mode)),
                       shot.menu ? "_menu" : "");
}

// Runs a window `width` points wide showing the bar, one picture per shot;
// the names of the pictures written.
std::vector<std::string> capture_bar(int width, const std::vector<BarShot>& shots) {
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(folder);
    VelmoraApp app;
    app.settings.autosave = false;
    app.document_saved();
    for (std::uint32_t i = 0; i < 8; ++i) {
        (void)app.edit_document().add_note_on_channel(i * 480, i * 480 + 480, 60, score::MidiChannel(0));
    }
    app.edit_document().notes[2].timing_nudge_ticks = 12; // the reset-all entry is offered
    app.playhead_tick = 90.5 * 960;                       // 1:30.50 at 120 bpm
    app.undo.push(app.document);                          // undo enabled, redo not
    ViewportCommands none;
    std::vector<std::string> written;
    std::size_t index = 0;
    int frames_in_shot = 0;
    bool shot_pending = false;

    WindowOptions options;
    options.title = "action bar";
    options.width = width;
    options.height = 540;
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = std::chrono::milliseconds(16);
            if (shot_pending) {
                const std::string name = bar_shot_name(width, shots[index]);
                if (const auto saved = test_support::save_screenshot(input, folder / name)) {
                    if (*saved) {
                        written.push_back(name);
                    }
                    shot_pending = false;
                    ++index;
                    frames_in_shot = 0;
                }
            }
            if (index >= shots.size()) {
                commands.close = true;
                return;
            }
            app.mode = shots[index].mode;
            ImGuiWindow* cluster = nullptr;
            for (ImGuiWindow* window : GImGui->Windows) {
                if (std::string_view(window->Name).find(kActionBarProjectId) != std::string_view::npos) {
                    cluster = window;
                }
            }
            if (cluster != nullptr) {
                const ImGuiID popup = ImHashStr(kMoreActionsPopup, 0, cluster->ID);
                const bool open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
                if (shots[index].menu && !open) {
                    ImGui::OpenPopupEx(popup);
                } else if (!shots[index].menu && open) {
                    ImGui::ClosePopupToLevel(0, false);
                }
            }
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(input.display_width, 40));
            ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 5));
            ImGui::Begin("toolbar", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings);
            show_action_bar(app, input.display_width, none);
            ImGui::End();
            ImGui::PopStyleVar();
            ImGui::PopStyleColor();
            // A popup is laid out, and shown, from its second frame on.
            if (!shot_pending && ++frames_in_shot > 4) {
                commands.screenshot = true;
                shot_pending = true;
            }
        };
    });
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
    return written;
}

TEST(ActionBarCapture, EveryModeAtThreeWidthsAndTheMoreActionsMenu) {
    const std::vector<BarShot> modes = {
        {EditorMode::Plan, false}, {EditorMode::Timing, false}, {EditorMode::Pitch, false}};
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    for (const int width : {1280, 1000, 800}) {
        std::vector<BarShot> shots = modes;
        if (width == 800) {
            shots.push_back({EditorMode::Plan, true});
            shots.push_back({EditorMode::Timing, true});
            shots.push_back({EditorMode::Pitch, true});
        }
        if (width == 1280) {
            shots.push_back({EditorMode::Timing, true});
        }
        const std::vector<std::string> written = capture_bar(width, shots);
        ASSERT_EQ(written.size(), shots.size()) << width;
        for (const std::string& name : written) {
            const test_support::PngInfo info = test_support::read_png(folder / name);
            ASSERT_TRUE(info.error.empty()) << name << ": " << info.error;
            EXPECT_EQ(info.width, width) << name;
            // The play button's blue fill, left of its glyph.
            EXPECT_EQ(test_support::png_pixel(folder / name, 12, 20), (std::vector<int>{59, 130, 246, 255}))
                << name;
        }
    }
    // Timing is the current mode: its button is filled red. In a Wide bar
    // the selector starts at 212 with Plan (61 points wide) first.
    const auto timing = test_support::png_pixel(folder / "action_bar_1280_timing.png", 212 + 61 + 6, 9);
    EXPECT_EQ(timing, (std::vector<int>{239, 68, 68, 255}));
}

} // namespace
} // namespace editor::ui
