// One frame of the action bar on its own: the toolkit's new frame, the
// "toolbar" panel with the bar in it, and rendering to draw data, on the
// tests' headless toolkit context with the editor's fonts. Wide Plan mode
// draws the most (transport, time, tempo, modes, tools, apply combo,
// timeline, settings, the wide cluster); Narrow Pitch the least. Goal: at
// most 0.3 ms of the GUI thread's CPU time per frame. "allocs" counts the
// heap allocations of one steady frame.
#include "bench/thread_cpu_time.h"
#include "editor/ui/application/view/action_bar.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/allocation_count.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

void run_bar_frames(benchmark::State& state, editor::ui::EditorMode mode, float width) {
    test_support::ImGuiHarness ui;
    editor::ui::VelmoraApp app;
    app.mode = mode;
    for (std::uint32_t i = 0; i < 64; ++i) {
        (void)app.edit_document().add_note_on_channel(i * 480, i * 480 + 480, 60,
                                                      editor::score::MidiChannel(0));
    }
    app.edit_document().replace_tempo_map({{0, 120.0}, {7680, 96.0}, {15360, 140.0}});
    app.playhead_tick = 12000;
    editor::ui::ViewportCommands commands;
    const auto frame = [&] {
        ui.frame([&](const editor::ui::FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 40));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 5));
            ImGui::Begin("toolbar", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            editor::ui::show_action_bar(app, width, commands);
            ImGui::End();
            ImGui::PopStyleVar();
        });
    };
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    double cpu = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = test_support::allocation_count::news();
        const double start = bench::thread_cpu_seconds();
        frame();
        cpu += bench::thread_cpu_seconds() - start;
        allocations += test_support::allocation_count::news() - before;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / iterations);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) / iterations);
}

void BM_ActionBarFrameWidePlan(benchmark::State& state) {
    state.counters["goal_ms"] = 0.3;
    run_bar_frames(state, editor::ui::EditorMode::Plan, 1280);
}
void BM_ActionBarFrameNarrowPitch(benchmark::State& state) {
    state.counters["goal_ms"] = 0.3;
    run_bar_frames(state, editor::ui::EditorMode::Pitch, 800);
}

BENCHMARK(BM_ActionBarFrameWidePlan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActionBarFrameNarrowPitch)->Unit(benchmark::kMicrosecond);

} // namespace
