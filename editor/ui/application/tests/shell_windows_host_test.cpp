// The application's frame hosting the render log window, the developer tools
// and the debug window's progress controls.
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace editor::ui {
namespace {

struct ShellWindowsHost : ::testing::Test, test::AppWithFrames {};

bool drawn(const char* id) {
    const ImGuiWindow* window = ImGui::FindWindowByID(ImHashStr(id));
    return window != nullptr && window->Active;
}

// Whether a slider's grab is painted in the debug window's scroll area.
bool debug_slider_painted() {
    const ImGuiWindow* debug = ImGui::FindWindowByID(ImHashStr("###velmora_debug"));
    if (debug == nullptr) {
        return false;
    }
    const ImU32 grab = ImGui::GetColorU32(ImGuiCol_SliderGrab);
    for (const ImGuiWindow* child : debug->DC.ChildWindows) {
        for (const ImDrawVert& vertex : child->DrawList->VtxBuffer) {
            if (vertex.col == grab) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(ShellWindowsHost, LogWindowByItsFlagDeveloperWindowsByTheDeveloperMode) {
    frame();
    frame();
    EXPECT_FALSE(drawn("###velmora_render_log"));
    EXPECT_FALSE(drawn("###velmora_dev_tools"));
    EXPECT_FALSE(drawn("###velmora_debug"));

    app.render_progress.log_open = true;
    frame();
    frame();
    EXPECT_TRUE(drawn("###velmora_render_log"));
    EXPECT_FALSE(drawn("###velmora_dev_tools"));

    app.dev_tools_open = true;
    app.dev_tools_state.show_toolkit_memory = true;
    frame();
    frame();
    EXPECT_TRUE(drawn("###velmora_dev_tools"));
    EXPECT_TRUE(drawn("###velmora_toolkit_memory"));
    EXPECT_TRUE(drawn("###velmora_debug"));
    EXPECT_TRUE(debug_slider_painted()) << "the progress controls sit in the debug window";
    EXPECT_TRUE(app.frame_ms.last_frame_ms);

    // The toolkit windows wait for the next developer mode.
    app.dev_tools_open = false;
    frame();
    frame();
    EXPECT_FALSE(drawn("###velmora_dev_tools"));
    EXPECT_FALSE(drawn("###velmora_toolkit_memory"));
    EXPECT_TRUE(app.dev_tools_state.show_toolkit_memory);
    EXPECT_TRUE(drawn("###velmora_render_log"));
}

} // namespace
} // namespace editor::ui
