// The render log window on a headless toolkit context: its fixed identity
// under translated titles, its size limits, its close button, and the colours
// its rows are painted in.
#include "editor/ui/shell/render_log/render_log_window.h"

#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>

namespace editor::ui::render_log {
namespace {

using settings::UiLanguage;

// ImGui restarts its hash at "###", so a title such as "Logs###velmora_render_log" gives the same
// id whatever stands before the marker. That lets one lookup serve every language.
ImGuiWindow* log_window() {
    return ImGui::FindWindowByID(ImHashStr("###velmora_render_log"));
}

// The toolkit's colour of an opaque (red, green, blue).
ImU32 opaque(int red, int green, int blue) {
    // The alpha is fixed at 255 and the set lookups compare whole values, so a row painted with
    // any transparency would not match.
    return IM_COL32(red, green, blue, 255);
}

// Colours are read from the vertices left in the draw lists by the last frame that drew the
// window. The window itself and its direct children are visited, but not children of children.
std::set<ImU32> painted_colours(const ImGuiWindow& window) {
    std::set<ImU32> colours;
    for (const ImDrawList* list : {window.DrawList}) {
        for (const ImDrawVert& vertex : list->VtxBuffer) {
            colours.insert(vertex.col);
        }
    }
    for (const ImGuiWindow* child : window.DC.ChildWindows) {
        for (const ImDrawVert& vertex : child->DrawList->VtxBuffer) {
            colours.insert(vertex.col);
        }
    }
    return colours;
}

TEST(RenderLogWindow, OneWindowUnderEitherTitleWithItsSizesAndCloseButton) {
    test_support::ImGuiHarness ui;
    shell::RenderProgress progress;
    ui.frame([&](const FrameInput&) {
        show_render_log_window(*ImGui::GetCurrentContext(), progress, UiLanguage::English);
    });
    // This has to be checked before the first open frame: ImGui keeps a window object once it has
    // been created, even after it closes.
    EXPECT_EQ(log_window(), nullptr) << "closed: nothing drawn";

    progress.log_open = true;
    ui.frame([&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        show_render_log_window(*ImGui::GetCurrentContext(), progress, UiLanguage::English);
    });
    ImGuiWindow* window = log_window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->Name, "Logs###velmora_render_log");
    EXPECT_EQ(window->Size.x, 640);
    EXPECT_EQ(window->Size.y, 420);
    // Counted while only the English title has been shown; the last check compares against it to
    // prove that the Vietnamese title made no second window.
    const int windows = ImGui::GetCurrentContext()->Windows.Size;

    ui.frame([&](const FrameInput&) {
        // The size is set before the window is begun, so its constraints act in the same frame and
        // raise 100 x 100 to the minimum.
        ImGui::SetWindowSize(window->Name, ImVec2(100, 100));
        show_render_log_window(*ImGui::GetCurrentContext(), progress, UiLanguage::Vietnamese);
    });
    EXPECT_EQ(log_window(), window) << "the translated title keeps the window";
    EXPECT_EQ(window->Size.x, 420) << "minimum width";
    EXPECT_EQ(window->Size.y, 240) << "minimum height";

    // The close button at the title bar's right end clears the flag.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImRect bar = window->TitleBarRect();
    const float font = ImGui::GetFontSize();
    // Aims at the middle of a button one font size wide, inset by the frame padding. With a
    // 13-pixel font and padding (4, 3), that is 10.5 left of the bar's right end and 9.5 below its
    // top.
    const float x = bar.Max.x - style.FramePadding.x - font * 0.5f;
    const float y = bar.Min.y + style.FramePadding.y + font * 0.5f;
    ui.move_to(x, y);
    ui.press(PointerButton::Primary, x, y);
    ui.release(PointerButton::Primary, x, y);
    // ImGui may spread queued mouse events over several frames, so up to four are allowed,
    // stopping as soon as the flag drops.
    for (int k = 0; k < 4 && progress.log_open; ++k) {
        ui.frame([&](const FrameInput&) {
            show_render_log_window(*ImGui::GetCurrentContext(), progress, UiLanguage::Vietnamese);
        });
    }
    EXPECT_FALSE(progress.log_open);
    EXPECT_EQ(ImGui::GetCurrentContext()->Windows.Size, windows);
}

TEST(RenderLogWindow, RowsArePaintedInTheirLevelColours) {
    test_support::ImGuiHarness ui;
    shell::RenderProgress progress;
    progress.log_open = true;
    progress.level_filter = 0;
    progress.set_engine_info("0.1.0-beta.3", {});
    // One line is pushed for each of the levels 0 to 3, and only level 2 carries a target.
    for (std::uint8_t level = 0; level < 4; ++level) {
        progress.push_target(level, level == 2 ? std::optional<std::string_view>("a::b::c") : std::nullopt,
                             "line");
    }
    for (int k = 0; k < 2; ++k) {
        ui.frame([&](const FrameInput&) {
            show_render_log_window(*ImGui::GetCurrentContext(), progress, UiLanguage::English);
        });
    }
    ASSERT_NE(log_window(), nullptr);
    const std::set<ImU32> colours = painted_colours(*log_window());
    for (std::uint8_t level = 0; level < 4; ++level) {
        const LevelLook& look = level_look(level);
        EXPECT_TRUE(colours.contains(opaque(look.red, look.green, look.blue))) << look.label;
    }
    EXPECT_TRUE(colours.contains(opaque(59, 130, 246))) << "the percentage";

    // Under the Error filter only the error colour is left among the levels.
    progress.level_filter = 4;
    ui.frame([&](const FrameInput&) {
        show_render_log_window(*ImGui::GetCurrentContext(), progress, UiLanguage::English);
    });
    const std::set<ImU32> errors = painted_colours(*log_window());
    EXPECT_TRUE(errors.contains(opaque(239, 68, 68)));
    EXPECT_FALSE(errors.contains(opaque(217, 119, 6)));
    EXPECT_FALSE(errors.contains(opaque(148, 163, 184)));
}

} // namespace
} // namespace editor::ui::render_log
