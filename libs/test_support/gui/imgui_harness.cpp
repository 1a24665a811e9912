#include "test_support/gui/imgui_harness.h"

#include "editor/ui/platform/imgui_input.h"
#include "editor/ui/theme/palette.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <string>

namespace test_support {

namespace {

// The fonts every harness of the process draws with. Decompressing and baking
// every family at every size is most of what a harness costs, so the atlas is
// built once, as a renderer would before its first frame, and shared by the
// contexts. It is freed when the program ends, before the leak check.
struct SharedFonts {
    ImFontAtlas atlas;
    editor::ui::FontSet fonts;
    std::string error;

    SharedFonts() {
        auto installed = editor::ui::install_fonts(atlas);
        if (!installed) {
            error = installed.error();
            return;
        }
        fonts = *installed;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
    }
};

SharedFonts& shared_fonts() {
    static SharedFonts shared;
    return shared;
}

} // namespace

ImGuiHarness::ImGuiHarness() {
    SharedFonts& shared = shared_fonts();
    context_ = ImGui::CreateContext(&shared.atlas);
    ImGui::SetCurrentContext(context_);
    editor::ui::configure_imgui_io(ImGui::GetIO());
    if (!shared.error.empty()) {
        ADD_FAILURE() << "installing the fonts failed: " << shared.error;
    }
    fonts_ = shared.fonts;
    editor::ui::apply_light_theme(ImGui::GetStyle());
}

ImGuiHarness::~ImGuiHarness() {
    ImGui::DestroyContext(context_);
}

editor::ui::FrameInput ImGuiHarness::frame(const std::function<void(const editor::ui::FrameInput&)>& body) {
    ImGui::SetCurrentContext(context_);
    // A window of the same process may have installed fonts of its own since.
    editor::ui::use_installed_fonts(fonts_);
    editor::ui::FrameInput input = batch_.next_frame();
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

} // namespace test_support
