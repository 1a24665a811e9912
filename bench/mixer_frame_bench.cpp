// One frame of the expanded voice mixer with all 16 voices in use: the GUI
// thread's work to build it (the toolkit's new frame, the mixer with its 16
// cards, and rendering to draw data), with every portrait already in the
// process's portrait cache. Goal: at most 1 ms of CPU time per frame.
//
// Headless: the tests' toolkit context with the real font atlas and no
// renderer, so portraits draw as placeholders (no textures).
#include "bench/thread_cpu_time.h"
#include "editor/ui/editor/voice_rail/portrait_asset.h"
#include "editor/ui/editor/voice_rail/voice_mixer.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <string>

namespace {

using namespace editor;

void BM_ExpandedMixerFrame(benchmark::State& state) {
    state.counters["goal_ms"] = 1;
    test_support::ImGuiHarness ui;
    score::ScoreDocument document;
    models::ModelCatalog catalog;
    for (int c = 0; c < 16; ++c) {
        score::VocalCast& cast = document.cast_mut(score::MidiChannel(static_cast<std::uint8_t>(c)));
        cast.name = "Voice " + std::to_string(c + 1);
        cast.cast_id = "custom.mixer_bench_" + std::to_string(c);
        cast.gain = 0.5f + 0.05f * static_cast<float>(c);
        cast.pan = -0.8f + 0.1f * static_cast<float>(c);
        cast.mute = c % 5 == 0;
    }
    document.active_channel = score::MidiChannel(3);
    std::array<float, 16> levels{};
    for (int c = 0; c < 16; ++c) {
        levels[static_cast<std::size_t>(c)] = 0.06f * static_cast<float>(c);
    }
    ui::voice_rail::PortraitTextures textures;
    auto frame = [&] {
        ui.frame([&](const ui::FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 580));
            ImGui::SetNextWindowSize(ImVec2(1280, 220));
            ImGui::Begin("voice_mixer_expanded", nullptr, ImGuiWindowFlags_NoDecoration);
            const ui::voice_rail::VoiceMixerArgs args{.document = document,
                                                      .language = settings::UiLanguage::English,
                                                      .name_mode = settings::ModelNameMode::Romanized,
                                                      .models_directory = "/data/models",
                                                      .language_choices = {},
                                                      .meter_levels = levels,
                                                      .expanded = true,
                                                      .catalog = catalog,
                                                      .textures = textures,
                                                      .portraits = {}};
            benchmark::DoNotOptimize(ui::voice_rail::show_voice_mixer(args));
            ImGui::End();
        });
    };
    // Fills the portrait cache and lets the toolkit settle.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    double cpu = 0;
    for (auto _ : state) {
        const double start = bench::thread_cpu_seconds();
        frame();
        cpu += bench::thread_cpu_seconds() - start;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ExpandedMixerFrame)->Unit(benchmark::kMicrosecond);

} // namespace
