// The developer tools window and the toolkit windows it switches on, on a
// headless toolkit context.
#include "editor/ui/shell/dev_tools/dev_tools_window.h"

#include "editor/ui/shell/dev_tools/toolkit_memory.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace editor::ui::dev_tools {
namespace {

using settings::UiLanguage;

// Dear ImGui restarts the hash of a label at "###", so the part from there on finds the window
// whatever title stands before it. The result is null for a window that has never been begun in
// this context.
ImGuiWindow* window_of(const char* id) {
    return ImGui::FindWindowByID(ImHashStr(id));
}

// Holds what show() needs from one frame to the next. The harness is declared first and so is
// destroyed last, after the state the frames used.
struct DevToolsFixture {
    test_support::ImGuiHarness ui;
    DevToolsState state;
    bool log_open = false;
    shell::FrameMsStats stats;
    DevToolsSnapshot snapshot;

    void frame(UiLanguage language = UiLanguage::English) {
        ui.frame([&](const FrameInput&) {
            show(*ImGui::GetCurrentContext(), state, log_open, stats, language, snapshot);
        });
    }

    // Presses and releases the primary button at (x, y) over a few frames.
    void click(float x, float y) {
        ui.move_to(x, y);
        ui.press(PointerButton::Primary, x, y);
        ui.release(PointerButton::Primary, x, y);
        // The close button answers when the mouse button is released, and the window becomes
        // inactive one frame after its flag is cleared, so a single frame would not show the
        // outcome.
        for (int k = 0; k < 4; ++k) {
            frame();
        }
    }
};

TEST(DevToolsWindow, PlacedOnceUnderItsFixedIdentity) {
    DevToolsFixture tools;
    // One sample gives the window a frame time line to draw.
    tools.stats.record(0.5, 2.0f);
    tools.frame();
    ImGuiWindow* window = window_of("###velmora_dev_tools");
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->Name, "Developer tools###velmora_dev_tools");
    EXPECT_EQ(window->Pos.x, 12);
    EXPECT_EQ(window->Pos.y, 72);
    EXPECT_EQ(window->Size.x, 280);
    EXPECT_EQ(window->Size.y, 420);
    EXPECT_FALSE(window->HasCloseButton) << "it goes with the developer mode";

    tools.frame(UiLanguage::Vietnamese);
    // The Vietnamese title differs only before the "###", so the same window object comes back and
    // keeps its place and size.
    EXPECT_EQ(window_of("###velmora_dev_tools"), window);
    // Its flag was never set, so the window was never begun and does not exist.
    EXPECT_EQ(window_of("###velmora_toolkit_memory"), nullptr);
}

TEST(DevToolsWindow, ClosingAToolkitWindowClearsItsFlag) {
    DevToolsFixture tools;
    tools.state.show_toolkit_memory = true;
    tools.state.show_toolkit_settings = true;
    tools.frame();
    tools.frame();
    ImGuiWindow* memory = window_of("###velmora_toolkit_memory");
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->Size.x, 360);
    EXPECT_EQ(memory->Size.y, 240);
    ImGuiWindow* settings = window_of("###velmora_toolkit_settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Size.x, 420);
    EXPECT_EQ(settings->Size.y, 420);

    // The memory window is the last one drawn, so it lies on top.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImRect bar = memory->TitleBarRect();
    // Aims at the middle of the close button, a square of one font size set in from the title
    // bar's right end by the frame padding. With a font size of 13 and a padding of 4 x 3, that is
    // 10.5 pixels from the right and 9.5 from the top.
    tools.click(bar.Max.x - style.FramePadding.x - ImGui::GetFontSize() * 0.5f,
                bar.Min.y + style.FramePadding.y + ImGui::GetFontSize() * 0.5f);
    EXPECT_FALSE(tools.state.show_toolkit_memory);
    EXPECT_TRUE(tools.state.show_toolkit_settings);
    // The context keeps the window object after it stops being drawn, so the pointer can still be
    // read.
    EXPECT_FALSE(memory->Active) << "no longer drawn";
}

TEST(ToolkitMemory, LayersInPaintOrderAndTheWidgetWithTheKeyboard) {
    test_support::ImGuiHarness ui;
    // The positions are set on each frame and lie far apart, so the click at (40, 40) can reach
    // the first window but not the second.
    const auto draw = [] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::Begin("first");
        ImGui::Text("a");
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(400, 20));
        ImGui::Begin("second");
        ImGui::Text("b");
        ImGui::End();
    };
    ui.frame([&](const FrameInput&) { draw(); });
    ui.frame([&](const FrameInput&) { draw(); });
    ToolkitMemory memory = toolkit_memory(*ImGui::GetCurrentContext());
    // The exact list also shows that the toolkit's own fallback window is left out.
    EXPECT_EQ(memory.layers, (std::vector<std::string>{"window first", "window second"}));
    EXPECT_FALSE(memory.focus);
    EXPECT_EQ(short_widget_id(memory.focus), "-");

    // A click on the first brings it to the front; its order follows.
    ui.press(PointerButton::Primary, 40, 40);
    ui.frame([&](const FrameInput&) { draw(); });
    ui.release(PointerButton::Primary, 40, 40);
    ui.frame([&](const FrameInput&) { draw(); });
    memory = toolkit_memory(*ImGui::GetCurrentContext());
    // The last entry is the frontmost layer, so the clicked window moves to the end of the list.
    EXPECT_EQ(memory.layers, (std::vector<std::string>{"window second", "window first"}));

    // A text field being edited holds the keyboard.
    static char text[8] = "";
    // SetKeyboardFocusHere asks for the focus of the item that follows, and the request is met on
    // the next frame. The field is therefore drawn once with the request and once without it.
    const auto field = [](bool focus) {
        ImGui::Begin("field");
        if (focus) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("##text", text, sizeof text);
        ImGui::End();
    };
    ui.frame([&](const FrameInput&) { field(true); });
    ImGuiID active = 0;
    ui.frame([&](const FrameInput&) {
        field(false);
        active = ImGui::GetActiveID();
    });
    memory = toolkit_memory(*ImGui::GetCurrentContext());
    // A zero id would mean that no field is being edited, and the comparison after it would have
    // nothing to prove.
    ASSERT_NE(active, 0u);
    EXPECT_EQ(memory.focus, active);
}

} // namespace
} // namespace editor::ui::dev_tools
