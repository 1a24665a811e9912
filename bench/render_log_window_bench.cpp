// One frame of the render log window with a full log (400 entries, paths in
// every text, targets on two of three) and a text filter, drawn on the
// tests' headless toolkit context (goal: at most 1 ms a frame).
#include "editor/shell/render_progress.h"
#include "editor/ui/shell/render_log/render_log_window.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

namespace {

void BM_RenderLogWindowFrame(benchmark::State& state) {
    state.counters["goal_ms"] = 1;
    test_support::ImGuiHarness ui;
    editor::shell::RenderProgress progress;
    progress.log_open = true;
    progress.level_filter = 0;
    progress.log_filter = state.range(0) != 0 ? " MEL " : "";
    for (int k = 0; k < 400; ++k) {
        const std::optional<std::string_view> target =
            k % 3 == 0 ? std::nullopt : std::optional<std::string_view>("quillstone::studio::server");
        progress.push_target(static_cast<std::uint8_t>(k % 4), target,
                             fmt::format("{} stage {} wrote /home/ana/.local/share/velmora/cache/{:08x}.bin",
                                         k % 5 == 0 ? "mel" : "timing", k, k * 7919));
    }
    const auto draw = [&](const editor::ui::FrameInput&) {
        editor::ui::render_log::show_render_log_window(*ImGui::GetCurrentContext(), progress,
                                                       editor::settings::UiLanguage::English);
    };
    ui.frame(draw);
    ui.frame(draw);
    for (auto _ : state) {
        ui.frame(draw);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderLogWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
