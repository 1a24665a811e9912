/*
 * Runs Dear ImGui frames for tests with no window behind them. The constructor builds the context,
 * fonts, style and atlas that NewFrame needs, and `frame` turns one batch of queued events into a
 * full frame around the caller's widgets. `find_item` repeats `frame` while it moves the pointer,
 * so it consumes queued input and advances the same clock.
 */
#include "test_support/gui/imgui_harness.h"

#include "editor/ui/platform/imgui_input.h"
#include "editor/ui/theme/palette.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace test_support {

ImGuiHarness::ImGuiHarness() {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    editor::ui::configure_imgui_io(io);
    auto fonts = editor::ui::install_fonts(*io.Fonts);
    if (!fonts) {
        ADD_FAILURE() << "installing the fonts failed: " << fonts.error();
    } else {
        fonts_ = *fonts;
    }
    editor::ui::apply_light_theme(ImGui::GetStyle());
    // Builds the atlas as a renderer would before its first frame.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // A non-zero id, as zero means no texture to ImGui; nothing here draws, so it is never used to
    // reach one.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
}

ImGuiHarness::~ImGuiHarness() {
    ImGui::DestroyContext(context_);
}

editor::ui::FrameInput ImGuiHarness::frame(const std::function<void(const editor::ui::FrameInput&)>& body) {
    ImGui::SetCurrentContext(context_);
    editor::ui::FrameInput input = batch_.next_frame();
    // A fixed step: 60 frames make one second, so double clicks and hover delays depend on the
    // frames run, not on the machine's speed.
    time_ += 1.0 / 60.0;
    input.time = time_;
    input.delta_time = 1.0f / 60.0f;
    input.display_width = 1280;
    input.display_height = 800;
    editor::ui::feed_imgui(input, ImGui::GetIO());
    ImGui::NewFrame();
    if (body) {
        body(input);
    }
    ImGui::Render();
    return input;
}

std::optional<std::pair<float, float>>
ImGuiHarness::find_item(const char* window, unsigned id,
                        const std::function<void(const editor::ui::FrameInput&)>& body) {
    ImGui::SetCurrentContext(context_);
    const ImGuiWindow* found = ImGui::FindWindowByName(window);
    // ImGui knows a window only once a frame has begun it, so the test must have run `body` before
    // searching.
    if (found == nullptr) {
        return std::nullopt;
    }
    const ImVec2 pos = found->Pos;
    const ImVec2 size = found->Size;
    // A window at x = 100 that is 400 wide gives the columns 114, 300, 380 and 440.
    const float columns[] = {pos.x + 14, pos.x + size.x * 0.5f, pos.x + size.x - 120, pos.x + size.x - 60};
    for (float y = pos.y + 2; y < pos.y + size.y; y += 4) {
        for (const float x : columns) {
            move_to(x, y);
            frame(body);
            // Set while `body` submits its items and reset by the next NewFrame, so it still holds
            // this frame's answer after Render.
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                return std::pair{x, y};
            }
        }
    }
    return std::nullopt;
}

} // namespace test_support
