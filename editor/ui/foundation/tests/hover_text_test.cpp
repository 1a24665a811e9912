// A hover text is drawn whole from the first frame it shows, also right
// after another item's shorter hover text, when the toolkit would otherwise
// fit its window to the text of the frame before and cut this one.
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace editor::ui {
namespace {

constexpr const char* kLong = "Words are spread over the selected notes in order";

struct HoverLook {
    bool shown = false;
    float width = 0; // the tooltip window's
    float right = 0; // its right edge
};

TEST(HoverText, ShowsWholeInItsFirstFrameAfterAnotherOne) {
    test_support::ImGuiHarness ui;
    HoverLook look;
    ImVec2 short_at;
    ImVec2 long_at;
    const auto body = [&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(900, 100));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("hover");
        ImGui::Button("short");
        short_at = ImGui::GetItemRectMin();
        hover_text("Hi");
        ImGui::Button("long");
        long_at = ImGui::GetItemRectMin();
        hover_text(kLong);
        ImGui::End();
        look = {};
        for (ImGuiWindow* window : GImGui->Windows) {
            if (window->Active && !window->Hidden && (window->Flags & ImGuiWindowFlags_Tooltip) != 0) {
                look.shown = true;
                look.width = window->Size.x;
                look.right = window->Pos.x + window->Size.x;
            }
        }
    };
    ui.frame(body);
    ui.move_to(short_at.x + 4, short_at.y + 4);
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    ASSERT_TRUE(look.shown);
    EXPECT_LT(look.width, 40.0f);

    // The first frame over the other item shows its whole text.
    ui.move_to(long_at.x + 4, long_at.y + 4);
    ui.frame(body);
    ASSERT_TRUE(look.shown);
    const float text = ImGui::CalcTextSize(kLong).x;
    EXPECT_GE(look.width, text + 2 * ImGui::GetStyle().WindowPadding.x - 0.5f);
    EXPECT_LE(look.right, ImGui::GetIO().DisplaySize.x);
}

} // namespace
} // namespace editor::ui
