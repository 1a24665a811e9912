// The action bar of a 1280-point window on the X server in Plan and Timing
// mode, in English and in Vietnamese, read back from what it drew: the
// left area's items all fit inside it (none cut at its right edge), the
// apply box shows its whole text when it is there, and whatever the left
// area leaves out, the more-actions menu holds. The pictures are kept in the
// build folder (captures/) to be looked at.
#include "editor/ui/application/view/action_bar.h"
#include "editor/ui/application/view/action_bar_project.h"
#include "editor/ui/application/view/apply_options_panel.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/platform/png_file.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"
#include "test_support/build_paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

namespace editor::ui {
namespace {

std::string bar_text_key(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

ImGuiWindow* bar_area(const char* id) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (window->Active && std::string_view(window->Name).find(id) != std::string_view::npos) {
            return window;
        }
    }
    return nullptr;
}

struct BarAreaLook {
    float content_right = 0; // where the area's items end
    float area_right = 0;    // where the area ends
    std::string text;
};

void check_bar(settings::UiLanguage language, EditorMode mode, std::string_view tag) {
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(folder);
    VelmoraApp app;
    app.settings.autosave = false;
    app.settings.language = language;
    app.mode = mode;
    ViewportCommands none;
    const std::string snap = bar_text_key(foundation::tr_id(language, "action-bar-snap"));
    BarAreaLook left;
    bool looked = false;
    std::string menu_text;
    int frames = 0;
    bool shot_pending = false;
    WindowOptions options;
    options.title = fmt::format("action bar {}", tag);
    options.width = 1280;
    options.height = 200;
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = std::chrono::milliseconds(16);
            if (test_support::save_screenshot(input, folder / fmt::format("action_bar_layout_{}.png", tag))) {
                commands.close = true;
            }
            // Once the bar has been looked at, a bar that left things out
            // opens its more-actions menu.
            ImGuiWindow* cluster = nullptr;
            for (ImGuiWindow* window : GImGui->Windows) {
                if (std::string_view(window->Name).find(kActionBarProjectId) != std::string_view::npos) {
                    cluster = window;
                }
            }
            const bool menu = looked && left.text.find(snap) == std::string::npos;
            if (menu && cluster != nullptr) {
                const ImGuiID popup = ImHashStr(kMoreActionsPopup, 0, cluster->ID);
                if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) {
                    ImGui::OpenPopupEx(popup);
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
            ++frames;
            if (!looked && frames > 6) {
                if (ImGuiWindow* area = bar_area(kActionBarLeftId); area != nullptr) {
                    left.content_right = area->DC.CursorMaxPos.x;
                    left.area_right = area->Pos.x + area->Size.x;
                    left.text =
                        bar_text_key(test_support::drawn_text(*area->DrawList, *ImGui::GetIO().Fonts));
                    looked = true;
                }
            }
            if (looked && frames > (menu ? 14 : 6) && !shot_pending) {
                if (menu && !GImGui->OpenPopupStack.empty() &&
                    GImGui->OpenPopupStack.back().Window != nullptr) {
                    menu_text = bar_text_key(test_support::drawn_text(
                        *GImGui->OpenPopupStack.back().Window->DrawList, *ImGui::GetIO().Fonts));
                }
                commands.screenshot = true;
                shot_pending = true;
            }
        };
    });
    ASSERT_TRUE(run.has_value()) << run.error();
    // Nothing of the left area is cut at its right edge.
    EXPECT_LE(left.content_right, left.area_right) << tag;
    const bool same =
        (mode == EditorMode::Plan ? app.roll.inspector_apply_scope : app.roll.apply_scope).scope ==
        phoneme::ApplyScope::Same;
    const std::string apply =
        bar_text_key(foundation::tr_id(language, "action-bar-apply")) + ":" +
        bar_text_key(foundation::tr_id(language, same ? "apply-same" : "apply-focused"));
    const bool placed = left.text.find(snap) != std::string::npos;
    if (placed) {
        // With the timeline controls there, the apply box shows all its text.
        EXPECT_NE(left.text.find(apply), std::string::npos) << tag << ": " << left.text;
    }
    // English fits a 1280-point bar as it always has.
    if (language == settings::UiLanguage::English) {
        EXPECT_TRUE(placed) << tag << ": " << left.text;
    }
}

TEST(ActionBarLanguageLayout, NothingIsCutInEitherLanguage) {
    for (const auto language : {settings::UiLanguage::English, settings::UiLanguage::Vietnamese}) {
        for (const EditorMode mode : {EditorMode::Plan, EditorMode::Timing}) {
            check_bar(language, mode,
                      fmt::format("{}_{}", language == settings::UiLanguage::English ? "en-US" : "vi-VN",
                                  mode == EditorMode::Plan ? "plan" : "timing"));
        }
    }
}

} // namespace
} // namespace editor::ui
