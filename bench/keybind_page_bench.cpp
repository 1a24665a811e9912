// One frame of the key-binding page of the settings dialog (49 rows, their
// chord texts, no capture under way), in a window tall enough that no row is
// clipped, on a headless toolkit context with the editor's fonts: new frame,
// the page, render to draw data.
#include "editor/settings/app_settings.h"
#include "editor/ui/shell/settings/keybind_editor.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

void keybind_page_frame(benchmark::State& state) {
    test_support::ImGuiHarness ui;
    editor::settings::AppSettings settings;
    const auto body = [&](const editor::ui::FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 1800));
        ImGui::Begin("keybinds", nullptr, ImGuiWindowFlags_NoDecoration);
        editor::ui::show_keybind_editor(settings.language, settings.keybinds, {});
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    for (auto _ : state) {
        ui.frame(body);
    }
}
BENCHMARK(keybind_page_frame)->Unit(benchmark::kMicrosecond);

} // namespace
